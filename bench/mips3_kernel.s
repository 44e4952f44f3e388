# A MIPS III integer loop that qemu's R4000 runs as well as our interpreter: loads, stores,
# 64-bit arithmetic and branches. ITERATIONS comes from the assembler command line.
        .set noreorder
        .set noat
        .globl __start
        .text
__start:
        b       entry
        nop
# What the benchmark reads: the stop address, the instructions before the loop, the loop's
# length in instructions and the iteration count.
        .word   done
        .word   (loop - entry) / 4 + 2
        .word   (done - loop) / 4
        .word   ITERATIONS
entry:
        lui     $4, %hi(data)
        addiu   $4, $4, %lo(data)
        li      $5, ITERATIONS
        move    $8, $0
        move    $9, $0
        ori     $10, $0, 0x1234
loop:
        daddu   $11, $4, $8
        ld      $12, 0($11)
        lw      $13, 8($11)
        daddu   $9, $9, $12
        xor     $13, $13, $10
        dsll    $14, $13, 3
        dsrl    $15, $9, 5
        or      $14, $14, $15
        sd      $14, 16($11)
        lbu     $15, 1($11)
        sb      $15, 24($11)
        sltu    $24, $9, $13
        beq     $24, $10, done          # never taken: $24 is 0 or 1
        daddu   $9, $9, $24
        daddiu  $8, $8, 32
        andi    $8, $8, 0xfe0
        addiu   $5, $5, -1
        bne     $5, $0, loop
        daddu   $10, $10, $9
done:
        ori     $2, $0, 6058            # exit, n32
        move    $4, $0
        syscall
        .data
data:
        .space  4096
