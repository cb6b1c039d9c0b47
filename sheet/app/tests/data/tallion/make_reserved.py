#!/usr/bin/python3
"""Makes reserved.xlsx: blank.xlsx whose workbook asks for a password before it may be changed in
place (a fileSharing element with a reservation password), so the program treats it as
write-protected. Run once; the workbook is committed beside it.

usage: make_reserved.py BLANK.xlsx OUTPUT.xlsx
"""
import sys
import zipfile

RESERVATION = '<fileSharing userName="Tallion" reservationPassword="CC1A"/>'


def main():
    with zipfile.ZipFile(sys.argv[1]) as blank, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as out:
        for info in blank.infolist():
            data = blank.read(info.filename)
            if info.filename == "xl/workbook.xml":
                text = data.decode("utf-8")
                at = text.index("<sheets>")
                data = (text[:at] + RESERVATION + text[at:]).encode("utf-8")
            out.writestr(info, data)


if __name__ == "__main__":
    main()
