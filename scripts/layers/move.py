#!/usr/bin/env python3
"""Moves files and folders into the include layers of the tree and rewrites every reference.

Re-runnable on any newer tree: a move whose source is gone and whose target is there is taken as
done; references are rewritten wherever the old path still appears (includes, test data paths,
scripts, CMake); a moved source file is taken out of the source list of the folder it left, and a
new folder gets its CMakeLists.txt only when it has none. Nothing here changes code: link lines and
small new headers are separate commits.

Usage: python3 scripts/layers/move.py [--dry-run]   (from anywhere inside the checkout)
"""
import os
import re
import subprocess
import sys

# (old, new): a file, or a whole folder with everything under it (tests and data included).
MOVES = [
    # The password request Folian shares with the word processor: a plain message, so the foundation's.
    ("word/model/messages/DPasswordMessage.h", "foundation/messaging/DPasswordMessage.h"),
    ("word/model/messages/DPasswordMessage.cpp", "foundation/messaging/DPasswordMessage.cpp"),
    ("word/model/messages/tests/DPasswordMessageTest.cpp", "foundation/messaging/tests/DPasswordMessageTest.cpp"),
    # What the word model's interface speaks in: the property records, the data object and the FIB.
    ("word/doc/PropertyRecords.h", "word/model/records/PropertyRecords.h"),
    ("word/doc/DDataObject.h", "word/model/records/DDataObject.h"),
    ("word/doc/DDataObject.cpp", "word/model/records/DDataObject.cpp"),
    ("word/doc/DFib.h", "word/model/records/DFib.h"),
    ("word/doc/DFib.cpp", "word/model/records/DFib.cpp"),
    # The text converter writes through the .doc builder: beside it, above the model.
    ("word/model/text", "word/doc/text"),
    # The controller opens both models and drives the layout: the program's layer.
    ("word/model/controller", "word/app/controller"),
    # Work files, the safe save's sibling files and the document stamp: the slideshow's models keep theirs
    # the same way, so these leave the word model for a target of their own that both link.
    ("word/model/model/TempFiles.h", "word/workfiles/TempFiles.h"),
    ("word/model/model/TempFiles.cpp", "word/workfiles/TempFiles.cpp"),
    ("word/model/model/IPlatformModelExtender.h", "word/workfiles/IPlatformModelExtender.h"),
    ("word/model/testing/TestModelExtender.h", "word/workfiles/testing/TestModelExtender.h"),
    ("word/model/model/tests/TempFilesTest.cpp", "word/workfiles/tests/TempFilesTest.cpp"),
    # The caret and the line table serve the word views and the slideshow's text blocks: a target of their
    # own that names neither program's canvas manager.
    ("word/layout/DCursor.h", "word/layout/caret/DCursor.h"),
    ("word/layout/DCursor.cpp", "word/layout/caret/DCursor.cpp"),
    ("word/layout/DLineManager.h", "word/layout/caret/DLineManager.h"),
    ("word/layout/DLineManager.cpp", "word/layout/caret/DLineManager.cpp"),
    ("word/layout/tests/DLineManagerTest.cpp", "word/layout/caret/tests/DLineManagerTest.cpp"),
    # The canvas that measures every character 6 pixels wide: test support of both programs' layouts.
    ("word/model/testing/FixedMetricCanvas.h", "platformlib/canvas/testing/FixedMetricCanvas.h"),
    # Cells hold formulas and formulas evaluate cells: one folder.
    ("sheet/formula", "workbook/engine/formula"),
] + [
    # The base types every sheet folder uses.
    ("workbook/engine/" + name, "workbook/base/" + name)
    for name in ["EngineHost.h", "SheetAppServices.h", "CellRange.h", "MemPool.h", "MemPool.cpp", "WStr.h",
                 "WStr.cpp", "WBuf.h", "WBuf.cpp", "SmallStr.h", "SmallStr.cpp", "Utf8.h", "Utf8.cpp",
                 "DynArray.h", "DynArray.cpp", "ChunkArray.h", "ChunkArray.cpp", "Bitmap.h", "Bitmap.cpp",
                 "DateSerial.h", "DateSerial.cpp", "NumberRounding.h", "NumberRounding.cpp", "EngineLocale.h",
                 "EngineLocale.cpp", "EngineLocaleStrings.cpp"]
] + [
    # The BIFF8 string codec the formula encoder shares with the .xls back-end.
    ("workbook/fileio/BiffString.h", "workbook/base/BiffString.h"),
    ("workbook/fileio/BiffString.cpp", "workbook/base/BiffString.cpp"),
] + [
    # Test support and benchmarks go where what they build on sits.
    ("workbook/engine/testing/XlsStreamWalker.h", "workbook/fileio/testing/XlsStreamWalker.h"),
    ("workbook/engine/testing/XlsStreamWalker.cpp", "workbook/fileio/testing/XlsStreamWalker.cpp"),
    ("word/model/model/bench", "word/doc/bench/modelbase"),
    ("word/model/plex/bench", "word/doc/bench/plex"),
] + [
    # The document interface is declared beside its forwarding, in a layer above both back-ends; the
    # engine and the file formats ask their handle questions through the engine's table instead
    # (workbook/engine/DocumentCalls.h).
    ("workbook/fileio/DocumentServices.h", "workbook/document/DocumentServices.h"),
    ("workbook/fileio/DocumentCharts.h", "workbook/document/DocumentCharts.h"),
    ("workbook/engine/Document.h", "workbook/document/Document.h"),
    ("workbook/engine/DocumentServices.h", "workbook/document/DocumentServices.h"),
    ("workbook/engine/DocumentCharts.h", "workbook/document/DocumentCharts.h"),
    ("workbook/engine/Document.cpp", "workbook/document/Document.cpp"),
    ("workbook/fileio/DocumentServices.cpp", "workbook/document/DocumentServices.cpp"),
    ("workbook/fileio/SheetServices.cpp", "workbook/document/SheetServices.cpp"),
    ("workbook/fileio/DocumentCharts.cpp", "workbook/document/DocumentCharts.cpp"),
] + [
    # The work files and the caret serve both the word processor and the slideshow: below both programs,
    # in the shell every program builds on.
    ("word/workfiles", "appshell/workfiles"),
    ("word/layout/caret", "appshell/caret"),
    # The model's interface and the story numbers every folder of the model speaks in: below them all, so
    # the model's folders form no circle.
    ("word/model/model/IModel.h", "word/model/interface/IModel.h"),
    ("word/model/model/StoryCpMapper.h", "word/model/interface/StoryCpMapper.h"),
    ("word/model/model/StoryCpMapper.cpp", "word/model/interface/StoryCpMapper.cpp"),
] + [
    # The chart record a sheet keeps and both file formats fill: part of the engine.
    ("workbook/chart/" + name, "workbook/engine/charts/" + name)
    for name in ["ChartColor.h", "ChartColor.cpp", "ChartModel.h", "ChartModel.cpp", "ChartStyle.h",
                 "ChartStyle.cpp", "ChartBuild.h", "ChartBuild.cpp", "ChartData.h", "ChartData.cpp"]
] + [
    # The chart parts of an Open XML package: file format code.
    ("workbook/chart/" + name, "workbook/fileio/chartparts/" + name)
    for name in ["ChartPartNew.h", "ChartPartNew.cpp", "ChartPartRead.h", "ChartPartRead.cpp",
                 "ChartPartRewrite.cpp", "ChartPartText.cpp", "ChartPartUpdate.h", "ChartPartUpdate.cpp",
                 "ChartPartWrite.h", "ChartPartWrite.cpp"]
]

# Source lists of folders that had none, written only when the folder has no CMakeLists.txt yet.
NEW_CMAKE = {
    "word/workfiles/CMakeLists.txt": """\
# Work files in the program's temporary folder, the sibling files a safe save replaces a document with,
# and the stamp that tells whether a document changed behind the work files. The word models and the
# slideshow's models link it; it needs nothing of either.
add_library(word_workfiles STATIC TempFiles.cpp DocumentStamp.cpp)
target_include_directories(word_workfiles PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(word_workfiles PUBLIC foundation wince)

tessary_add_subdirs()
""",
    "word/workfiles/tests/CMakeLists.txt": """\
tessary_test(WordWorkfilesTest SOURCES TempFilesTest.cpp DocumentStampTest.cpp LIBS word_workfiles tessary_testing)
""",
    "word/layout/caret/CMakeLists.txt": """\
# The caret and the line table: shared by the word views and the slideshow's text blocks, each of which
# hands in its own module's codes and options. It draws through a one-slot face both canvas managers give.
add_library(word_layout_caret STATIC DCursor.cpp DLineManager.cpp)
target_include_directories(word_layout_caret PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(word_layout_caret PUBLIC foundation wince)

tessary_add_subdirs()
""",
    "word/layout/caret/tests/CMakeLists.txt": """\
tessary_test(WordLayoutCaretTest SOURCES DLineManagerTest.cpp CaretOptionsTest.cpp LIBS word_layout_caret tessary_testing)
""",
    "word/model/interface/CMakeLists.txt": """\
# The model's interface (IModel) and the story numbers and positions every folder of the model speaks in:
# the bottom of the word model, including nothing of it but its records.
target_sources(word_model PRIVATE StoryCpMapper.cpp)
tessary_add_subdirs()
""",
    "word/model/records/CMakeLists.txt": """\
# Records: what the word model's interface speaks in (property records, the data object every table
# of the document derives from, the file information block), below both file formats.
target_sources(word_model PRIVATE DFib.cpp DDataObject.cpp)
tessary_add_subdirs()
""",
    "workbook/base/CMakeLists.txt": """\
# The base types of every sheet folder: memory pool, wide and small strings, arrays, bitmaps, locale,
# dates, rounding and the BIFF8 string codec: the library every other sheet library builds on.
add_library(sheet_base STATIC
  MemPool.cpp WStr.cpp WBuf.cpp SmallStr.cpp Utf8.cpp DynArray.cpp ChunkArray.cpp Bitmap.cpp DateSerial.cpp
  NumberRounding.cpp EngineLocale.cpp EngineLocaleStrings.cpp BiffString.cpp)
target_include_directories(sheet_base PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sheet_base PUBLIC foundation)
tessary_add_subdirs()
""",
    "workbook/document/CMakeLists.txt": """\
# The document interface's forwarding: each operation reads the handle's back-end word and goes to the
# in-memory workbook or to the .xls back-end, so it sits above both. Its table answers the handle
# operations the engine and the file formats ask.
add_library(sheet_document STATIC Document.cpp DocumentServices.cpp SheetServices.cpp DocumentCharts.cpp)
target_include_directories(sheet_document PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(sheet_document PUBLIC sheet_fileio)
tessary_add_subdirs()
""",
    "workbook/engine/charts/CMakeLists.txt": """\
# The chart record of a sheet: the chart model, its colours and styles, and the charts built from cell
# ranges. The engine keeps and frees them, both file formats fill them, the chart layer draws them.
target_sources(sheet_engine PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/ChartColor.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ChartModel.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ChartStyle.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ChartBuild.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ChartData.cpp)
tessary_add_subdirs()
""",
    "workbook/fileio/testing/CMakeLists.txt": """\
# Test support over the .xls back-end: the walker of a workbook stream's records.
target_sources(sheet_engine_testhost PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/XlsStreamWalker.cpp)
tessary_add_subdirs()
""",
    "workbook/fileio/chartparts/CMakeLists.txt": """\
# The chart parts of an Open XML workbook: reading, writing, updating and making new chart parts.
target_sources(sheet_fileio PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/ChartPartRead.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ChartPartText.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ChartPartWrite.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ChartPartUpdate.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ChartPartRewrite.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ChartPartNew.cpp)
tessary_add_subdirs()
""",
}

# A moved source joins an existing folder's list: (CMakeLists.txt, name already there, name to add after it).
ADD_SOURCES = [
    ("foundation/messaging/CMakeLists.txt", "DTimerManagerWin.cpp", "DPasswordMessage.cpp"),
]

TEXT_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc", ".cmake", ".py", ".sh", ".txt", ".md", ".json")
SKIP_TOP = ("third_party/",)


def git(*args, capture=False):
    result = subprocess.run(["git", *args], check=True, text=True,
                            stdout=subprocess.PIPE if capture else None)
    return result.stdout if capture else None


def apply_moves(dry):
    done = []
    for old, new in MOVES:
        if os.path.exists(old) and not os.path.exists(new):
            print(f"move {old} -> {new}")
            if not dry:
                os.makedirs(os.path.dirname(new), exist_ok=True)
                git("mv", old, new)
            done.append((old, new))
        elif os.path.exists(old) and os.path.isdir(old):
            # The folder moved before and gained files since on another branch: move those too.
            for rel in sorted(git("ls-files", old, capture=True).split()):
                target = new + rel[len(old):]
                if not os.path.exists(target):
                    print(f"move {rel} -> {target}")
                    if not dry:
                        os.makedirs(os.path.dirname(target), exist_ok=True)
                        git("mv", rel, target)
        elif os.path.exists(old):
            sys.exit(f"both {old} and {new} exist: merge them by hand, then run again")
    return done


def drop_from_source_lists(dry):
    # A file that moved out of a folder leaves that folder's source list (a folder move takes its list).
    for old, new in MOVES:
        if not old.endswith((".cpp", ".c")) or os.path.dirname(old) == os.path.dirname(new):
            continue
        if "/tests/" in old:
            continue  # a test's own line names it twice: moved by hand with the test
        cmake = os.path.join(os.path.dirname(old), "CMakeLists.txt")
        if not os.path.exists(cmake):
            continue
        name = os.path.basename(old)
        with open(cmake) as f:
            text = f.read()
        token = r"(\$\{CMAKE_CURRENT_SOURCE_DIR\}/)?" + re.escape(name) + r"(?![\w.])"
        lines = []
        for line in text.splitlines(keepends=True):
            if not re.search(r"(?<![\w/])" + token, line):
                lines.append(line)
                continue
            # Take the name with the blanks after it, or before it when it ends the line.
            line = re.sub(r"(?<![\w/])" + token + r"[ \t]+(?=\S)", "", line, count=1)
            line = re.sub(r"[ \t]*(?<![\w/])" + token, "", line, count=1)
            if line.strip() == ")" and lines:
                lines[-1] = lines[-1].rstrip() + ")\n"
            elif line.strip():
                lines.append(line)
        changed = "".join(lines)
        # A call left with nothing to add goes, with the comment line right above it.
        changed = re.sub(r"(?m)^(#[^\n]*\n)?target_sources\(\s*\w+\s+PRIVATE\s*\)\n", "", changed)
        if "\n\n\n" in changed and "\n\n\n" not in text:
            changed = re.sub(r"\n\n\n+", "\n\n", changed)
        if changed != text:
            print(f"drop {name} from {cmake}")
            if not dry:
                with open(cmake, "w") as f:
                    f.write(changed)


def write_new_lists(dry):
    for path, text in NEW_CMAKE.items():
        if os.path.isdir(os.path.dirname(path)) and not os.path.exists(path):
            print(f"write {path}")
            if not dry:
                with open(path, "w") as f:
                    f.write(text)
                git("add", path)
    for cmake, anchor, name in ADD_SOURCES:
        if not os.path.exists(os.path.join(os.path.dirname(cmake), name)) or not os.path.exists(cmake):
            continue
        with open(cmake) as f:
            text = f.read()
        if re.search(r"(?<![\w/])" + re.escape(name), text):
            continue
        if anchor not in text:
            sys.exit(f"{cmake}: no {anchor} to add {name} after; add it by hand")
        print(f"add {name} to {cmake}")
        if not dry:
            with open(cmake, "w") as f:
                f.write(text.replace(anchor, anchor + " " + name, 1))


def rewrite_references(dry):
    # Longest first, so a file's own move wins over its folder's.
    pairs = sorted(MOVES, key=lambda p: -len(p[0]))
    alternatives = "|".join(re.escape(old) for old, _ in pairs)
    pattern = re.compile(r"(?<![\w.\-])(" + alternatives + r")(?=[/\"'\s)>:,;]|$)")
    mapping = dict(MOVES)
    files = [f for f in git("ls-files", capture=True).splitlines()
             if f.endswith(TEXT_SUFFIXES) and not f.startswith(SKIP_TOP) and f not in ("scripts/layers/move.py", "README.md")]
    for path in files:
        if not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        changed = pattern.sub(lambda m: mapping[m.group(1)], text)
        if changed != text:
            print(f"rewrite {path}")
            if not dry:
                with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(changed)


def main():
    dry = "--dry-run" in sys.argv
    os.chdir(git("rev-parse", "--show-toplevel", capture=True).strip())
    apply_moves(dry)
    drop_from_source_lists(dry)
    write_new_lists(dry)
    rewrite_references(dry)


if __name__ == "__main__":
    main()
