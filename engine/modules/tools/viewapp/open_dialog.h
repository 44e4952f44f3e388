#pragma once
// The filter of quorvane's Open dialog, from the registry's handlers.

#include <string>

#include "formats/registry.h"

// The Open dialog's filter: the handlers' filter strings in registry order, joined with "|". Each
// entry keeps its text; its patterns match the extension in either case, as the readers do (the
// dialog's own matching heeds case).
std::string openDialogWildcard(FormatRegistry* registry);
// "*.FFB" as "*.[fF][fF][bB]": each letter of each pattern field (the second of each pair) in
// either case.
std::string anyCaseWildcard(const std::string& wildcard);
