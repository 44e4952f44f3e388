/*
 * The handlers' filter strings are joined into one Open dialog wildcard, and each letter of its
 * pattern fields becomes a bracket of both cases.
 */
#include "viewapp/open_dialog.h"

#include <cctype>

std::string openDialogWildcard(FormatRegistry* registry) {
  std::string joined;
  // The loop stops at the first null handler, so handlers are taken by index from 0 up.
  for (int32_t i = 0; FormatHandler* h = handlerAt(registry, i); ++i) {
    if (i) joined += '|';
    joined += h->filterString();
  }
  return anyCaseWildcard(joined);
}

std::string anyCaseWildcard(const std::string& wildcard) {
  std::string out;
  bool pattern = false;  // fields alternate: text, patterns, text, patterns...
  for (char c : wildcard) {
    if (c == '|') {
      // Each bar starts the next field, so "Model|*.ffb" turns to "Model|*.[fF][fF][bB]", and the
      // text fields stay as given.
      pattern = !pattern;
      out += c;
    } else if (pattern && std::isalpha(static_cast<unsigned char>(c))) {
      out += '[';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}
