# R5900 integer loop: word and byte loads and stores, shifts, logic, compares, a branch that is
# never taken and the loop branch with its delay slot. a0 = data, a1 = iterations.
        .set noreorder
        .set noat
        .text
header:
        .word   entry - header
        .word   (loop - entry) / 4
        .word   (done - loop) / 4
        .word   done - header
entry:
        move    $8, $0
        move    $9, $0
        ori     $10, $0, 0x1234
loop:
        addu    $11, $4, $8
        lw      $12, 0($11)
        lw      $13, 4($11)
        addu    $9, $9, $12
        xor     $13, $13, $10
        sll     $14, $13, 3
        srl     $15, $9, 5
        or      $14, $14, $15
        sw      $14, 8($11)
        lbu     $15, 1($11)
        sb      $15, 12($11)
        sltu    $24, $9, $13
        beq     $24, $10, done          # never taken: $24 is 0 or 1
        addu    $9, $9, $24
        addiu   $8, $8, 16
        andi    $8, $8, 0xff0
        addiu   $5, $5, -1
        bne     $5, $0, loop
        addu    $10, $10, $9
done:
        nop
