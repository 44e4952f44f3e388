// The Open dialog's six entries, in registry order with their texts, each listing the files its
// reader takes whatever the case of their extension: checked through the dialog's own matching.
#include "viewapp/open_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/init.h>

#include <string>
#include <vector>

namespace {

// Asks GTK whether the filter shows a file by that name; the flags say that both the display name
// and the file name are filled in, so a pattern filter can match on either.
bool lists(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info = {};
  info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
  info.display_name = name;
  info.filename = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST(OpenDialog, EachEntryListsItsReadersFilesInEitherCase) {
  FormatRegistry registry;
  // buildHandlerList fills the registry, and openDialogWildcard turns that registry into the
  // dialog's entries.
  buildHandlerList(&registry);
  wxFileDialog dialog(nullptr, "Choose a file", "", "", openDialogWildcard(&registry), wxFD_OPEN);
  // The dialog's handle is used as a GTK file chooser, so this needs the GTK build of wxWidgets;
  // only the returned list is freed, because the chooser keeps its filters.
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog.GetHandle()));
  std::vector<GtkFileFilter*> entries;
  for (GSList* f = filters; f; f = f->next) entries.push_back(GTK_FILE_FILTER(f->data));
  g_slist_free(filters);
  const struct Entry {
    const char* text;
    std::vector<const char*> listed, hidden;
  } expected[] = {
      {"Final Fantasy X / X2 Model (*.FFB)", {"a.FFB", "a.ffb", "a.Ffb"}, {"a.MDLS", "ffb", "a.ffb.txt"}},
      {"Kingdom Hearts Model (*.MDLS)", {"a.MDLS", "lower.mdls", "x.MdLs"}, {"a.MSET", "a.FFB"}},
      {"Kingdom Hearts Animation (*.MSET)", {"a.MSET", "a.mset"}, {"a.MDLS"}},
      {"Kingdom Hearts 2 Model (*.MDLX)", {"a.MDLX", "p_ex100.mdlx"}, {"a.MDLS"}},
      {"Kingdom Hearts 2 Animation (*.MSET)", {"a.MSET", "a.Mset"}, {"a.MDLX"}},
      {"Final Fantasy XII Model (*.RAW)", {"a.RAW", "basic.raw"}, {"a.raws", "raw"}},
  };
  // Counts are checked first so that the loop indexes expected only within its range.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_STREQ(gtk_file_filter_get_name(entries[i]), expected[i].text);
    for (const char* name : expected[i].listed) EXPECT_TRUE(lists(entries[i], name)) << name;
    for (const char* name : expected[i].hidden) EXPECT_FALSE(lists(entries[i], name)) << name;
  }
}

TEST(OpenDialog, OnlyThePatternFieldsTakeEitherCase) {
  // Only the fields after a bar that act as patterns change: their letters get both cases, while
  // digits, wildcards and the text fields stay as they are.
  EXPECT_EQ(anyCaseWildcard("Model (*.FFB)|*.FFB"), "Model (*.FFB)|*.[fF][fF][bB]");
  EXPECT_EQ(anyCaseWildcard("A (*.x1)|*.x1;*.Y|B|*"), "A (*.x1)|*.[xX]1;*.[yY]|B|*");
  EXPECT_EQ(anyCaseWildcard(""), "");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // wxEntryStart needs an app instance already set; InitGoogleTest runs first and takes its own
  // flags out of argc and argv, and RUN_ALL_TESTS's result becomes the exit code.
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) return 1;
  int failed = RUN_ALL_TESTS();
  wxEntryCleanup();
  return failed;
}
