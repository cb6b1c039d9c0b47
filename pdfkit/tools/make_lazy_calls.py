#!/usr/bin/python3
"""Writes the calls of LazyLibraries.txt as a C++ file for x86-64: each function is a jump through a slot
that at first leads to a resolver, which loads the function's library (PdfKitLazyResolve, LazyCalls.cpp),
fills the slots of all its functions and jumps on; from then on a call costs one indirect jump. The
functions are hidden: MuPDF's calls inside the program reach them, and the library, once loaded, keeps
calling its own.

Usage: make_lazy_calls.py LazyLibraries.txt OUT.cpp"""
import sys

text = open(sys.argv[1]).read().replace("\\\n", " ")
libraries, functions = [], []  # functions: (name, library index)
for line in text.splitlines():
    words = line.split()
    if not words or words[0].startswith("#"):
        continue
    libraries.append(words[0])
    functions += [(name, len(libraries) - 1) for name in words[1:]]

asm = [".text"]
for i, (name, _) in enumerate(functions):
    asm += [".globl %s" % name, ".hidden %s" % name, ".type %s, @function" % name, "%s:" % name,
            "    jmp *PdfKitLazySlots+%d(%%rip)" % (8 * i),
            "PdfKitLazyFirst%d:" % i, "    pushq $%d" % i, "    jmp PdfKitLazyStep"]
# The common step: the slot's number is on the stack above the caller's return address. Every register
# that can carry an argument is kept across the resolver (rax too: it counts a variadic call's vector
# registers), and the stack stays 16-byte aligned for the call.
asm += ["PdfKitLazyStep:",
        "    pushq %rbp", "    movq %rsp, %rbp",
        "    pushq %rdi", "    pushq %rsi", "    pushq %rdx", "    pushq %rcx", "    pushq %r8", "    pushq %r9",
        "    pushq %rax", "    subq $128, %rsp"]
asm += ["    movdqu %%xmm%d, %d(%%rsp)" % (r, 16 * r) for r in range(8)]
asm += ["    movq 8(%rbp), %rdi", "    call PdfKitLazyResolve", "    movq %rax, %r11"]
asm += ["    movdqu %d(%%rsp), %%xmm%d" % (16 * r, r) for r in range(8)]
asm += ["    addq $128, %rsp",
        "    popq %rax", "    popq %r9", "    popq %r8", "    popq %rcx", "    popq %rdx", "    popq %rsi", "    popq %rdi",
        "    popq %rbp", "    addq $8, %rsp", "    jmp *%r11"]
asm += [".data", ".balign 8", ".globl PdfKitLazySlots", ".hidden PdfKitLazySlots", "PdfKitLazySlots:"]
asm += ["    .quad PdfKitLazyFirst%d" % i for i in range(len(functions))]
asm += [".text"]

out = ["// Made by pdfkit/tools/make_lazy_calls.py from LazyLibraries.txt; not edited by hand.",
       "#include <cstddef>", "#include <cstdint>", "",
       "extern \"C\" {",
       "extern const char* const kPdfKitLazyLibraries[] = {%s};" % ", ".join('"%s"' % l for l in libraries),
       "extern const size_t kPdfKitLazyLibraryCount = %d;" % len(libraries),
       "extern const char* const kPdfKitLazyNames[] = {%s};" % ", ".join('"%s"' % n for n, _ in functions),
       "extern const uint8_t kPdfKitLazyLibraryOf[] = {%s};" % ", ".join(str(l) for _, l in functions),
       "extern const size_t kPdfKitLazyCount = %d;" % len(functions),
       "}", "",
       "asm(R\"(",
       *asm,
       ")\");"]
open(sys.argv[2], "w").write("\n".join(out) + "\n")
