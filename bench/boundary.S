/* Enters host-facing code the way the host does, with chosen values in EBX,
   ESI, EDI, EBP and EFLAGS, and records every register and the stack pointer
   when control comes back. Not reentrant.

   void BoundaryInvoke(BoundaryFrame* frame)   (cdecl)
   frame: 0 target, 4 jump (0: CALL target, 1: JMP target; code must then
   reach _BoundaryReturnPoint), 8 argCount, 12 ebx, 16 esi, 20 edi, 24 ebp,
   28 eflags, 32 out: eax edx ebx esi edi ebp eflags (7 dwords), 60 stack
   delta, 64 args[32] (pushed last first, as the host pushes them). */
    .text
    .globl _BoundaryInvoke
    .globl _BoundaryReturnPoint
_BoundaryInvoke:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movl %eax, _gBoundaryFrame
    movl %esp, _gBoundarySavedEsp
    movl 8(%eax), %ecx
1:  testl %ecx, %ecx
    jz 2f
    pushl 60(%eax,%ecx,4)
    decl %ecx
    jmp 1b
2:  movl 0(%eax), %ecx
    movl %ecx, _gBoundaryTarget
    movl 4(%eax), %ecx
    movl 12(%eax), %ebx
    movl 16(%eax), %esi
    movl 20(%eax), %edi
    movl 24(%eax), %ebp
    testl %ecx, %ecx
    pushl 28(%eax)
    jnz 3f
    popfl
    movl $0xEAEAEAEA, %eax
    movl $0xECECECEC, %ecx
    movl $0xEDEDEDED, %edx
    call *_gBoundaryTarget
    jmp _BoundaryReturnPoint
3:  popfl
    movl $0xEAEAEAEA, %eax
    movl $0xECECECEC, %ecx
    movl $0xEDEDEDED, %edx
    jmp *_gBoundaryTarget

_BoundaryReturnPoint:
    movl %esp, _gBoundaryEspAfter
    pushfl
    popl _gBoundaryOut + 24
    movl %eax, _gBoundaryOut + 0
    movl %edx, _gBoundaryOut + 4
    movl %ebx, _gBoundaryOut + 8
    movl %esi, _gBoundaryOut + 12
    movl %edi, _gBoundaryOut + 16
    movl %ebp, _gBoundaryOut + 20
    cld
    movl _gBoundarySavedEsp, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .bss
    .globl _gBoundaryFrame
    .globl _gBoundarySavedEsp
    .globl _gBoundaryEspAfter
    .globl _gBoundaryTarget
    .globl _gBoundaryOut
    .align 4
_gBoundaryFrame: .space 4
_gBoundarySavedEsp: .space 4
_gBoundaryEspAfter: .space 4
_gBoundaryTarget: .space 4
_gBoundaryOut: .space 28
