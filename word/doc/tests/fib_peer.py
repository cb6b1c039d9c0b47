# Independent reading of the FIB of Word 97-2003 files with olefile, for DFibTest: prints one line per
# file with nFib, the eight story lengths, cfclcb and every fc/lcb pair (the 93 and the extra ones).
import struct
import sys

import olefile

for path in sys.argv[1:]:
    try:
        ole = olefile.OleFileIO(path)
        data = ole.openstream("WordDocument").read()
        (nfib,) = struct.unpack_from("<H", data, 2)
        (flags,) = struct.unpack_from("<H", data, 10)
        table = "1Table" if flags & 0x0200 else "0Table"
        if nfib < 193 or not ole.exists(table):
            print(path, "skip")
            continue
        ccp = struct.unpack_from("<8I", data, 76)
        (cfclcb,) = struct.unpack_from("<H", data, 152)
        pairs = [struct.unpack_from("<2I", data, 154 + 8 * i) for i in range(93)]
        for i in range(max(0, cfclcb - 93)):
            pairs.append(struct.unpack_from("<2I", data, 898 + 8 * i))
        fields = [str(nfib)] + [str(c) for c in ccp] + [str(cfclcb)]
        fields += ["%d:%d" % p for p in pairs]
        print(path, " ".join(fields))
    except Exception as error:  # unreadable containers are not this test's concern
        print(path, "error", type(error).__name__)
