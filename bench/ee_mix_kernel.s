# R5900 mix in the manner of a pose routine: a VU0 macro matrix-vector product and cross
# products, COP1 arithmetic and MMI shuffles, over a table of vectors. a0 = data (a matrix at
# +0, input vectors at +0x100, outputs from +0x400), a1 = iterations.
        .set noreorder
        .set noat
        .text
header:
        .word   entry - header
        .word   (loop - entry) / 4
        .word   (done - loop) / 4
        .word   done - header
entry:
        lqc2    $vf4, 0($4)
        lqc2    $vf5, 16($4)
        lqc2    $vf6, 32($4)
        lqc2    $vf7, 48($4)
        move    $8, $0
loop:
        addu    $11, $4, $8
        lqc2    $vf1, 0x100($11)
        vmulax.xyzw  $ACC, $vf4, $vf1x
        vmadday.xyzw $ACC, $vf5, $vf1y
        vmaddaz.xyzw $ACC, $vf6, $vf1z
        vmaddw.xyzw  $vf2, $vf7, $vf1w
        vadd.xyz     $vf3, $vf2, $vf1
        vopmula.xyz  $ACC, $vf2, $vf3
        vopmsub.xyz  $vf3, $vf3, $vf2
        vmulx.w      $vf3, $vf3, $vf0x
        sqc2    $vf3, 0x400($11)
        lwc1    $f1, 0x104($11)
        lwc1    $f2, 0x108($11)
        mul.s   $f3, $f1, $f2
        add.s   $f3, $f3, $f1
        swc1    $f3, 0x50c($11)
        lq      $12, 0x100($11)
        pextlw  $13, $12, $12
        pcpyld  $14, $13, $12
        pand    $15, $14, $13
        sq      $15, 0x600($11)
        addiu   $8, $8, 16
        andi    $8, $8, 0xf0
        addiu   $5, $5, -1
        bne     $5, $0, loop
        nop
done:
        nop
