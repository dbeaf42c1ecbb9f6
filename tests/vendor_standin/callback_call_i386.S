# void *StandinCallChecked(callback, int size, int *popped), cdecl.
# Pushes size, calls callback, and sets *popped to 1 when the stack pointer
# came back where it was before the push (the callee popped its argument).
    .text
    .globl _StandinCallChecked
_StandinCallChecked:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    movl %esp, %ebx
    pushl 12(%ebp)
    call *8(%ebp)
    xorl %ecx, %ecx
    cmpl %esp, %ebx
    sete %cl
    movl %ebx, %esp
    movl 16(%ebp), %edx
    movl %ecx, (%edx)
    popl %ebx
    popl %ebp
    ret
