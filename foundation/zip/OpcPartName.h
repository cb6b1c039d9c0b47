// Part names of an Open XML package: where a part's relationships part lives, and which part a
// relationship's Target names. Every package reader of the suite (documents, workbooks,
// presentations) resolves targets through OpcResolveRelationshipTarget, so that a hostile or odd
// target ("../../x", "/abs", "%2e%2e", "http://...") means the same thing everywhere.
// Part names here are zip entry names: no leading '/', segments separated by '/'.
#pragma once

#include <string>
#include <string_view>

// The folder of a part, with its trailing '/' ("word/document.xml" gives "word/"; a part at the
// package root gives "").
std::string OpcPartFolder(std::string_view partName);

// The relationships part of a part: its folder, "_rels/", its file name and ".rels"
// ("word/document.xml" gives "word/_rels/document.xml.rels"). The package's own relationships
// ("_rels/.rels") belong to the empty name.
std::string OpcRelsPartName(std::string_view partName);

// The folder of the part whose relationships a relationships part holds, with its trailing '/'
// ("word/_rels/document.xml.rels" gives "word/", "_rels/.rels" gives ""). A name that is not of the
// form "<folder>_rels/<file>.rels" gives "".
std::string OpcRelsSourceFolder(std::string_view relsPartName);

// Resolves a relationship's Target against the folder of the part that holds the relationship
// (sourceFolder: a part name's folder, with or without the trailing '/'; "" for the package root).
// `target` is the attribute's value with its XML entities already decoded; `external` is true for
// TargetMode="External".
// Returns true and sets *partName when the target names a part of the package:
// - a target starting with '/' is taken from the package root, any other from the source folder;
// - "." segments are dropped and ".." removes the segment before it;
// - %XX escapes are decoded into bytes (the zip entry names hold the decoded UTF-8);
// - a query or fragment ("?...", "#...") is not part of the name.
// Returns false (partName untouched) when it names no part: an external target, an absolute URI
// ("http:", "mailto:", "file:", "//host/..."), an empty path or a folder (trailing '/'), a path that
// climbs above the package root, an escape that is malformed or decodes to '/', '\\' or a zero byte.
bool OpcResolveRelationshipTarget(std::string_view sourceFolder, std::string_view target, bool external,
                                  std::string* partName);

// The Target a relationships part writes for a part, relative to the folder of the part that holds the
// relationship (with its trailing '/'; "" for the package root): one "../" for every folder of
// sourceFolder below the last folder the two names share, then the rest of the part name
// ("ppt/slides/" and "ppt/slideLayouts/slideLayout2.xml" give "../slideLayouts/slideLayout2.xml").
// Resolving the result against sourceFolder gives the part name again.
std::string OpcMakeRelativeTarget(std::string_view sourceFolder, std::string_view partName);

// Whether two part names (or extensions) are the same name: the packaging rules compare them without
// regard to ASCII case.
bool OpcNamesEqual(std::string_view a, std::string_view b);
