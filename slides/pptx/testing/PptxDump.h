// The text dump of an Open XML presentation as the model opens it: the package check, main part, slide
// ids and targets, masters, slide size, default text style levels, theme colours and fonts, table
// styles, show settings, fonts and picture names. pptdump prints it; the tests compare its lines with an
// independent reader.
#pragma once

#include "foundation/ErrorCodes.h"

#include <string>

class DXmlPowerPointFile;
class TestModelExtender;

// Lines "main", "slide ID TARGET", "master ID TARGET", "size W H", "show timings T range R FIRST LAST"
// (FIRST and LAST "-" when not given) of an open model, as slides/pptx/tests/pptx_values.py prints them.
std::string PptxValueLines(DXmlPowerPointFile* model);
// Opens hostPath (copied into the device's "\My Documents") with the extender and appends its whole
// dump to out, starting with "== label". The model's error when it does not open ("error 0x...").
[[nodiscard]] QelError PptxDumpFile(TestModelExtender* extender, const std::string& hostPath,
                                    const std::string& label, std::string* out);
