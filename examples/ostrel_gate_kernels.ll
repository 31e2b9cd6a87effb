; The kernel list of ostrel_gate.c, which RenderScript's compiler writes and clang does
; not: the kernels' names, and their signatures as decimal text, in the same order. root's
; is 58 = 0x20 (it returns its output) + 0x10 (y) + 0x08 (x) + 0x02 (it has an output).
!\23rs_export_foreach_name = !{!1000}
!\23rs_export_foreach = !{!1001}
!1000 = !{!"root"}
!1001 = !{!"58"}
