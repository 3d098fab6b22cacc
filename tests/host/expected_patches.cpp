/*
 * Keeps one table of the patches the tests expect in the host image and compares the image's
 * memory with it. Build fills the table once, and the checks and the trace reader share that copy
 * through ExpectedPatches. CheckPatchesWritten goes both ways: from the rows to memory, then from
 * the changed bytes back to the rows. RowsInWriteOrder maps the bench's traced stores to indices
 * in the same table, so the order of the rows counts as well as their contents.
 */
#include "tests/host/expected_patches.h"

#include <doctest/doctest.h>

#include "bench/bench.h"
#include "bench/x86.h"

namespace HP = HostProfile;

namespace {

std::vector<ExpectedPatch> Build() {
    using G = PatchGroup;
    std::vector<ExpectedPatch> rows;
    // Group always.
    rows.push_back({G::Always, 0x43362b, Expect::Bytes, X86::Dword(0x502ea0)});
    // 1332 is 0x534, so memory at each site must read 34 05 00 00.
    for (HostAddress site : HP::hostValue1332Sites) rows.push_back({G::Always, site, Expect::Bytes, X86::Dword(1332)});
    rows.push_back({G::Always, 0x4deb8b, Expect::CallIntoPlugin, {}});
    rows.push_back({G::Always, 0x4c8554, Expect::CallIntoPlugin, {}});
    rows.push_back({G::Always, 0x4c7a30, Expect::JumpIntoPlugin, {}});
    // The last field is the value the PUSH must carry. Here it lies 17 bytes past the site, beyond
    // the ten bytes the PUSH and JMP take up.
    rows.push_back({G::Always, 0x49f2d5, Expect::PushJumpIntoPlugin, {}, 0x49f2e6});
    rows.push_back({G::Always, 0x49f368, Expect::PushJumpIntoPlugin, {}, 0x49f37a});
    rows.push_back({G::Always, 0x49f65e, Expect::PushJumpIntoPlugin, {}, 0x49f66f});
    rows.push_back({G::Always, 0x49f710, Expect::PushJumpIntoPlugin, {}, 0x49f721});
    rows.push_back({G::Always, 0x4decb1, Expect::PushPluginAddress, {}});

    // Group CustomSpecifiedBMSPlay.
    rows.push_back({G::CustomSpecifiedBMSPlay, 0x453970, Expect::CallIntoPlugin, {}});
    // Group DisableIME.
    rows.push_back({G::DisableIME, 0x4539ad, Expect::CallIntoPlugin, {}});
    rows.push_back({G::DisableIME, 0x4938fa, Expect::CallIntoPlugin, {}});
    // Group BGAMovie.
    rows.push_back({G::BGAMovie, 0x49399c, Expect::CallIntoPlugin, {}});
    rows.push_back({G::BGAMovie, 0x4539b9, Expect::CallIntoPlugin, {}});
    rows.push_back({G::BGAMovie, 0x4baa93, Expect::CallIntoPlugin, {}});
    rows.push_back({G::BGAMovie, 0x4706af, Expect::CallIntoPlugin, {}});
    rows.push_back({G::BGAMovie, 0x484652, Expect::PushPluginAddress, {}});
    // Group WindowMemorize.
    rows.push_back({G::WindowMemorize, 0x45a56b, Expect::CallIntoPlugin, {}});
    // Group MinimumComboEffect.
    rows.push_back({G::MinimumComboEffect,
                    0x47b192,
                    Expect::Bytes,
                    {0x33, 0xC0, 0x89, 0x85, 0x74, 0xFF, 0xFF, 0xFF, 0x89, 0x85, 0x78, 0xFF, 0xFF, 0xFF, 0xEB, 0x59}});
    // The displacement counts from the end of the five-byte jump: 0x43e221 + 0x143 = 0x43e364.
    rows.push_back({G::MinimumComboEffect, 0x43e21c, Expect::Bytes, {0xE9, 0x43, 0x01, 0x00, 0x00}});
    rows.push_back({G::MinimumComboEffect, 0x43e783, Expect::Bytes, {0xE9, 0x42, 0x01, 0x00, 0x00}});
    return rows;
}

void CheckOne(const ExpectedPatch& row) {
    INFO("patch at " << Hex(row.site));
    const std::vector<std::uint8_t> now = ReadBytes(row.site, row.Length());
    switch (row.kind) {
    case Expect::Bytes:
        CHECK(now == row.bytes);
        break;
    case Expect::CallIntoPlugin:
    case Expect::JumpIntoPlugin:
        CHECK(now[0] == (row.kind == Expect::CallIntoPlugin ? X86::kCall : X86::kJump));
        CHECK(InPluginCode(RelativeTarget(row.site)));
        break;
    case Expect::PushPluginAddress:
        CHECK(now[0] == X86::kPush);
        // PUSH carries an absolute address, so its operand is read as it stands; CALL and JMP
        // operands need RelativeTarget.
        CHECK(InPluginCode(X86::DwordAt(&now[1])));
        break;
    case Expect::PushJumpIntoPlugin:
        CHECK(now[0] == X86::kPush);
        CHECK(X86::DwordAt(&now[1]) == row.resume);
        CHECK(now[5] == X86::kJump);
        // The JMP starts after the five-byte PUSH, and its displacement is relative to its own
        // position.
        CHECK(InPluginCode(RelativeTarget(row.site + 5)));
        break;
    }
}

}  // namespace

// An opcode and a four-byte operand make five bytes, a PUSH with a JMP ten.
std::size_t ExpectedPatch::Length() const {
    switch (kind) {
    case Expect::Bytes:
        return bytes.size();
    case Expect::PushJumpIntoPlugin:
        return 10;
    default:
        return 5;
    }
}

const std::vector<ExpectedPatch>& ExpectedPatches() {
    static const std::vector<ExpectedPatch> rows = Build();
    return rows;
}

void CheckPatchesWritten(const std::set<PatchGroup>& on) {
    std::set<HostAddress> allowed;
    for (const ExpectedPatch& row : ExpectedPatches()) {
        if (on.count(row.group)) {
            CheckOne(row);
            // Changes are reported byte by byte, so every address a row covers goes in, not just
            // its site.
            for (std::size_t i = 0; i < row.Length(); ++i) allowed.insert(row.site + static_cast<HostAddress>(i));
        } else {
            INFO("site of a group that is off: " << Hex(row.site));
            for (std::size_t i = 0; i < row.Length(); ++i) {
                const HostAddress a = row.site + static_cast<HostAddress>(i);
                CHECK(ReadByte(a) == ByteBeforeStart(a));
            }
        }
    }
    std::size_t stray = 0;
    for (const ImageChange& change : ImageChangesSinceStart()) {
        if (!allowed.count(change.address)) {
            // Prints the first eight strays only, but counts them all for the final check.
            if (++stray <= 8) FAIL_CHECK("byte changed outside the patch table at " << Hex(change.address));
        }
    }
    CHECK(stray == 0);
}

std::vector<std::size_t> RowsInWriteOrder() {
    std::vector<std::size_t> order;
    const auto& rows = ExpectedPatches();
    for (const std::string& event : Events()) {
        if (event.rfind("write ", 0) != 0) continue;
        const HostAddress address = static_cast<HostAddress>(std::stoul(event.substr(6), nullptr, 16));
        // One past the last index stands for a store outside every row, so test for it before
        // indexing the table.
        std::size_t found = rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (address >= rows[i].site && address < rows[i].site + rows[i].Length()) found = i;
        }
        // Only neighbouring repeats collapse; a row written again after another row is listed
        // twice.
        if (order.empty() || order.back() != found) order.push_back(found);
    }
    return order;
}
