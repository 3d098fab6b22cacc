/* The host's image, 0x401000 to 0x50dfff, as this executable's own section
   (linked at 0x401000, writable and executable). Only what Windows' loader and
   the plug-in's library entry see before the bench's main runs is laid down
   here: the host's start-up jump and the 12 name bytes in its import data.
   Everything else is written by the bench at start (bench/host_sites.cpp). */
    .section .hostimg,"wx"
    .globl _hostImageStart
_hostImageStart:
    .fill 0x50ccfc - 0x401000, 1, 0
    /* 0x50ccfc: the start-up jump. Until the plug-in retargets it, it lands
       on the RET just after it, and the host bench sees no Installer. */
    .byte 0xE9
    .long 0
    /* 0x50cd01 */
    .byte 0xC3
    .fill 0x50d8bf - 0x50cd02, 1, 0
    /* 0x50d8bf: the runtime's name in the import data, as the patched host
       build ships it: the plug-in's own file name. */
    .ascii "Tervanix.dll"
    .fill 0x50e000 - 0x50d8cb, 1, 0
    .globl _hostImageEnd
_hostImageEnd:
