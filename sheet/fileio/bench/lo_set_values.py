#!/usr/bin/python3
"""The peer's half of XlsEditBench: LibreOffice headless (python3-uno) opens IN, sets the values
first + 0.5 .. into ROWS x COLUMNS cells from FIRST_ROW, FIRST_COLUMN (row by row, as the benchmark
does), saves as .xls to OUT and quits.
usage: lo_set_values.py IN OUT FIRST_ROW ROWS FIRST_COLUMN COLUMNS"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def main():
    source, target = sys.argv[1], sys.argv[2]
    first_row, rows, first_column, columns = (int(v) for v in sys.argv[3:7])
    profile = tempfile.mkdtemp()
    pipe = "tessary_bench_%d" % os.getpid()
    office = subprocess.Popen(["soffice", "--headless", "--invisible", "--nologo", "--norestore",
                               "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
                               "--accept=pipe,name=%s;urp;" % pipe])
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        context = None
        deadline = time.time() + 300
        while context is None:
            try:
                context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            except Exception:
                if time.time() > deadline:
                    raise
                time.sleep(0.2)
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(source)), "_blank", 0,
                                           (prop("Hidden", True),))
        sheet = doc.Sheets.getByIndex(0)
        for i in range(rows * columns):
            sheet.getCellByPosition(first_column + i % columns, first_row + i // columns).setValue(i + 0.5)
        doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)), (prop("FilterName", "MS Excel 97"),))
        doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass  # the office ends the connection as it quits
        office.wait(timeout=120)
    finally:
        if office.poll() is None:
            office.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
