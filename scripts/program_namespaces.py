#!/usr/bin/env python3
"""Keeps each program's code in the program's own namespace, so that two programs' types of the same
name (each has its IModel, DTextBlock, DWindow, ...) are told apart by the compiler and by a reader.

Usage: scripts/program_namespaces.py [--check] [ROOT]
Without --check it wraps every C++ file of the program folders that is not wrapped yet (run it again
after new files arrive); with --check it changes nothing, names the files still outside and fails.

- The namespace opens after the file's leading block of comments and preprocessor lines (its includes)
  and closes at the end of the file; an include that comes after code has the namespace closed around it.
- A forward declaration (class/struct/union X;) whose name the program does not define at file scope
  names a type of another layer: it stays above the namespace, as does a declaration for another layer's
  type named in passing (struct ListenerMap* map), and an extern variable the program does not define.
- A file with an entry point (main, WinMain, LLVMFuzzerTestOneInput, BENCHMARK_MAIN) or a replacement of
  the global operator new keeps it global and reads the program's names through a using-directive after
  its includes.
- A call written ::Name to the program's own function becomes ns::Name.
"""
import os, re, sys

EXTS = (".h", ".cpp")
ENTRY = re.compile(r'^(?:\s*(?:int|extern\s+"C"\s+int)\s+(?:WINAPI\s+)?(?:main|WinMain|LLVMFuzzerTestOneInput)\s*\('
                   r'|\s*BENCHMARK_MAIN\(\)|void\s*\*?\s*operator\s+(?:new|delete)\b)', re.M)
TOPDEF = re.compile(r'^(?:template\s*<[^>]*>\s*)?(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^:;]|\{|$)', re.M)
TOPALIAS = re.compile(r'^(?:using\s+([A-Za-z_]\w*)\s*=|typedef\b[^;{}()]*?\b([A-Za-z_]\w*)\s*;)', re.M)
INLINE_ELAB = re.compile(r'\b(class|struct|union)\s+([A-Za-z_]\w*)\s*[\*&]')
EXTERN = re.compile(r'^extern\s+(?!"C")[^;(=]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?:=.*)?;\s*(?://.*)?$')
FWD = re.compile(r'^(?:class|struct|union)\s+([A-Za-z_]\w*)\s*;\s*(?://.*)?$')


def files(root, folder):
    for dp, dn, fn in os.walk(os.path.join(root, folder)):
        dn.sort()
        for f in sorted(fn):
            if f.endswith(EXTS):
                yield os.path.join(dp, f)


def program_definitions(paths):
    """The variables the program defines at file scope (not extern): a declaration of any other is for a
    variable of another layer or of the build (embedded files), which lives outside the namespace."""
    names = set()
    for p in paths:
        for m in re.finditer(r'^(?!extern\b)(?:static\s+|constexpr\s+|const\s+)*[\w:<>]+[\s\*]+(?:const\s+)?([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*=',
                             open(p, encoding="utf-8").read(), re.M):
            names.add(m.group(1))
    return names


def program_types(paths):
    names = set()
    for p in paths:
        text = open(p, encoding="utf-8").read()
        names.update(TOPDEF.findall(text))
        for a, b in TOPALIAS.findall(text):
            names.add(a or b)
    return names


def preamble_end(lines):
    """Index of the first line after the leading comments and preprocessor lines, at #if depth 0,
    and past the last include of that block."""
    i, depth, in_block, cont = 0, 0, False, False
    last_safe = 0
    while i < len(lines):
        s = lines[i].strip()
        if in_block:
            if "*/" in s:
                in_block = False
            i += 1
            continue
        if cont:
            cont = s.endswith("\\")
            i += 1
            if not cont and depth == 0:
                last_safe = i
            continue
        if s == "" or s.startswith("//"):
            i += 1
            continue
        if s.startswith("/*"):
            in_block = "*/" not in s[2:]
            i += 1
            continue
        if s.startswith("#"):
            d = s[1:].strip()
            if re.match(r'if(n?def)?\b', d):
                depth += 1
            elif d.startswith("endif"):
                depth -= 1
            cont = s.endswith("\\")
            i += 1
            if depth == 0 and not cont:
                last_safe = i
            continue
        break
    return last_safe, i


def wrap(path, ns, ptypes, pvars, check):
    text = open(path, encoding="utf-8").read()
    if re.search(r'^namespace %s \{' % ns, text, re.M) or re.search(r'^using namespace %s;' % ns, text, re.M):
        return "done"
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    cut, code_start = preamble_end(lines)
    # a block of comments just before the code belongs to the code
    rest = lines[cut:]
    head = lines[:cut]
    if ENTRY.search(text):
        out = head + ["", f"using namespace {ns};"] + rest
        result = "using"
    else:
        hoisted, body = [], []
        depth = 0
        for l in rest:
            if l.startswith("#include"):
                # an include after code: the namespace closes around it, so the included names stay
                # where they belong
                if depth != 0:
                    print(f"{path}: include inside a block: {l.strip()}", file=sys.stderr)
                    return "late"
                k = len(body)
                while k > 0 and body[k - 1].strip() == "":
                    k -= 1
                if k > 0 and body[k - 1] == f"namespace {ns} {{":
                    blanks = body[k:]
                    del body[k - 1:]
                    body += blanks
                else:
                    body.append(f"}}  // namespace {ns}")
                body += [l, f"namespace {ns} {{"]
                continue
            m = EXTERN.match(l) or FWD.match(l)
            if m and depth == 0 and m.group(1) not in (pvars if l.startswith("extern") else ptypes):
                # the comment right above a declaration goes with it
                k = len(body)
                while k > 0 and body[k - 1].startswith("//"):
                    k -= 1
                hoisted += body[k:] + [l]
                del body[k:]
                continue
            body.append(l)
            depth += l.count("{") - l.count("}")
        # an elaborated name of another layer's type inside a declaration (struct ListenerMap* map) would
        # declare a new type in the namespace: the type is declared above the namespace instead
        known = {FWD.match(h).group(1) for h in hoisted if FWD.match(h)}
        for kw, name in INLINE_ELAB.findall("\n".join(body)):
            if name not in ptypes and name not in known:
                hoisted.append(f"{kw} {name};")
                known.add(name)
        if all(l.strip() == "" or l.startswith("//") for l in body):
            return "done"  # nothing of the program's own: the file stays as it is
        # drop blank lines at the start of the body so the opening sits right above the code
        while body and body[0].strip() == "":
            body.pop(0)
        while body and body[-1].strip() == "":
            body.pop()
        out = head[:]
        while out and out[-1].strip() == "":
            out.pop()
        if hoisted:
            out += [""] + hoisted
        out += ["", f"namespace {ns} {{", ""] + body + ["", f"}}  // namespace {ns}"]
        if out and out[0] == "":
            out.pop(0)
        result = "wrapped"
    if not check:
        open(path, "w", encoding="utf-8").write("\n".join(out) + "\n")
    return result


PROGRAMS = [("slides", "vistrel"), ("word", "scribon")]
OTHER_LAYERS = ["wince", "foundation", "platformlib", "appshell", "pdfkit"]
GLOBAL_NAME = re.compile(r'(?<![\w:>)\]])::([A-Za-z_]\w*)\b')


def requalify(root, paths, ns, check):
    """A call written ::Name (to pass over a member of the same name) names the program's own function,
    which now sits in the namespace: it becomes ns::Name. Names another layer declares keep ::."""
    texts = {p: open(p, encoding="utf-8").read() for p in paths}
    wanted = {n for t in texts.values() for n in GLOBAL_NAME.findall(t)}
    if not wanted:
        return []
    headers = "\n".join(t for p, t in texts.items() if p.endswith(".h"))
    own = {n for n in wanted if re.search(r'^[^\s/#].*\b%s\s*\(' % n, headers, re.M)}
    for layer in OTHER_LAYERS:
        for p in files(root, layer):
            if p.endswith(".h") and own:
                text = open(p, encoding="utf-8").read()
                own = {n for n in own if not re.search(r'\b%s\b' % n, text)}
    changed = []
    for p, t in texts.items():
        u = GLOBAL_NAME.sub(lambda m: f"{ns}::{m.group(1)}" if m.group(1) in own else m.group(0), t)
        if u != t:
            changed.append(p)
            if not check:
                open(p, "w", encoding="utf-8").write(u)
    return changed


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    check = "--check" in sys.argv[1:]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = []
    for folder, ns in PROGRAMS:
        paths = list(files(root, folder))
        ptypes = program_types(paths)
        pvars = program_definitions(paths)
        for p in paths:
            if wrap(p, ns, ptypes, pvars, check) in ("wrapped", "using", "late"):
                found.append(f"{os.path.relpath(p, root)}: {'outside' if check else 'now in'} namespace {ns}")
        for p in requalify(root, paths, ns, check):
            found.append(f"{os.path.relpath(p, root)}: ::Name of the program's own {'left' if check else 'now'} {ns}::Name")
    for line in found:
        print(line)
    return 1 if check and found else 0


sys.exit(main())
