#!/usr/bin/python3
"""Runs python scripts for a test program, one after another in this one process, so that a test that
asks python to read hundreds of files back pays for one interpreter start instead of one per file.

The socket on descriptor 3 carries requests and answers. A request: a line "<argument count> <merge>
<in folder>", then per argument "<byte count>\n<bytes>". With in folder 1 the first argument is the
working folder the script runs in. The next is a script's path, or "-c" followed by the code, as
python3's own command line takes them; the rest are the script's sys.argv[1:]. With merge
1 the script's standard error goes into its standard output, as "2>&1" would; with 0 it is dropped.
An answer: a line "<exit status> <byte count>", then the output's bytes.

Each script runs as "__main__" in fresh globals with its own sys.argv and the first working folder."""
import io
import os
import runpy
import socket
import sys
import traceback

channel = socket.socket(fileno=3)
reader = channel.makefile("rb")
start_folder = os.getcwd()
start_path = list(sys.path)


def read_request():
    header = reader.readline()
    if not header:
        return None
    count, merge, in_folder = (int(x) for x in header.split())
    args = []
    for _ in range(count):
        size = int(reader.readline())
        data = reader.read(size)
        if len(data) != size:
            return None
        args.append(os.fsdecode(data))
    folder = args.pop(0) if in_folder and args else None
    return args, merge == 1, folder


def run(args, merge, folder):
    out = io.TextIOWrapper(io.BytesIO(), encoding="utf-8", errors="surrogateescape", write_through=True)
    err = out if merge else io.TextIOWrapper(io.BytesIO(), encoding="utf-8", write_through=True)
    saved = sys.stdout, sys.stderr, sys.argv
    sys.stdout, sys.stderr = out, err
    status = 0
    try:
        if folder is not None:
            os.chdir(folder)
        if args[0] == "-c":
            sys.argv = ["-c"] + args[2:]
            sys.path[:] = [""] + start_path[1:]
            exec(compile(args[1], "<string>", "exec"), {"__name__": "__main__", "__builtins__": __builtins__})
        elif not os.path.isfile(args[0]):
            print("python3: can't open file %r" % args[0], file=sys.stderr)
            status = 2
        else:
            sys.argv = list(args)
            sys.path[:] = [os.path.dirname(os.path.abspath(args[0]))] + start_path[1:]
            runpy.run_path(args[0], run_name="__main__")
    except SystemExit as e:
        if e.code is None:
            status = 0
        elif isinstance(e.code, int):
            status = e.code & 0xFF
        else:
            print(e.code, file=sys.stderr)
            status = 1
    except BaseException:
        traceback.print_exc()
        status = 1
    finally:
        out.flush()
        err.flush()
        sys.stdout, sys.stderr, sys.argv = saved
        os.chdir(start_folder)
    return status, out.buffer.getvalue()


while True:
    request = read_request()
    if request is None:
        break
    status, output = run(*request)
    channel.sendall(b"%d %d\n" % (status, len(output)) + output)
