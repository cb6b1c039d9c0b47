// Runs python scripts that read the tests' files back as an independent reader. The scripts run in one
// python process kept for the test program (python_peer.py beside this file), so that a test reading
// hundreds of packages back does not start an interpreter for each; a script sees the same arguments,
// globals and exit status as under "python3 script args...".
#pragma once

#include <string>
#include <vector>

// Runs "/usr/bin/python3 args..." (args[0] a script's path, or "-c" and the code). Returns the exit
// status (0 for success), or -1 when python could not be run or its answer was lost. *output gets
// the standard output, followed by the standard error as "2>&1" puts it when mergeErrors, else
// without it.
int RunPython(const std::vector<std::string>& args, std::string* output, bool mergeErrors = true);

// The same, run in the host folder folder (as "cd folder && python3 args...").
int RunPythonIn(const std::string& folder, const std::vector<std::string>& args, std::string* output,
                bool mergeErrors = true);

// The same, writing the output to the host file outputPath (as "> outputPath"). A status of -1 also
// when the file could not be written.
int RunPythonTo(const std::vector<std::string>& args, const std::string& outputPath, bool mergeErrors = true);

// True when python3 imports module (a reader some peer scripts need).
bool PythonImports(const std::string& module);

// Runs a script that makes a test's files ("/usr/bin/python3 args..."): "" when it made them, else what
// went wrong in its own words, its exit status and output (standard error included). *lacksModule is
// set when what failed is python's import of module, a package the script needs that is not installed.
std::string RunPythonMaker(const std::vector<std::string>& args, const std::string& module, bool* lacksModule);
