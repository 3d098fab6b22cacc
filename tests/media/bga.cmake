# BGA picture scenarios: the detour of the host's loader, its trampoline, the
# placeholder, and the four picture sites.
target_sources(hostbench PRIVATE
  bga_fixture.cpp
  bga_loader_test.cpp
  bga_sites_test.cpp
)
tervanix_scenario(bga_loader)
# Chart files with Japanese names, in the players' code page (932).
tervanix_scenario(bga_loader_ja LOCALE ja_JP.UTF-8)
tervanix_scenario(bga_sites)
