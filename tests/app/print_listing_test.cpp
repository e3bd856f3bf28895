// Print Listing and Printer Setup driven through the window's menu, real dialogs offscreen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/qt_message_box.h"
#include "app/settings_file.h"
#include "listing/listing_lines.h"
#include "listing_print/listing_save_dialog.h"
#include "listing_print/print_dialog.h"
#include "listing_print/printer_setup_dialog.h"
#include "platform/locale_separators.h"
#include "tests/support/child_process.h"
#include "tests/support/modal_script.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/print_server.h"
#include "tests/support/table_entries.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

using platform::BoxAnswer;
using platform::BoxKind;
using Step = ModalScript::Step;

constexpr double kMargin = 20;          // points, set on the printer by the tests
constexpr double kCharWidth = 9 * 0.6;  // a 9-point fixed-pitch character, in points

std::string Fill(std::string half) {
  if (half.size() < 44) half.append(44 - half.size(), ' ');
  return half;
}

// One listing file line: the source half filled to 44, a tab, the target half, the line end.
std::string Line(const std::string& source, const std::string& target) {
  return Fill(source) + "\t" + target + "\r\n";
}

void Click(QDialogButtonBox* buttons, QDialogButtonBox::ButtonRole role) {
  for (QAbstractButton* button : buttons->buttons()) {
    if (buttons->buttonRole(button) == role) {
      ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
      button->click();
      return;
    }
  }
  ADD_FAILURE() << "no button of role " << role;
}

// The print dialog: the box ticked or not, then OK or Cancel. The printer box is left without a
// choice so that the job stays on the printer the test set up.
Step PrintDialogStep(bool to_file, bool ok = true, bool* box_was_ticked = nullptr) {
  return [=](QWidget* widget) {
    auto* dialog = qobject_cast<listing::PrintListingDialog*>(widget);
    ASSERT_NE(dialog, nullptr) << "expected the print dialog, got "
                               << widget->objectName().toStdString();
    if (box_was_ticked) *box_was_ticked = dialog->print_to_file_box()->isChecked();
    dialog->printer_box()->setCurrentIndex(-1);
    dialog->print_to_file_box()->setChecked(to_file);
    Click(dialog->buttons(), ok ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
  };
}

QDialogButtonBox* FileDialogButtons(QFileDialog* dialog) {
  return dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
}

// Types a name as a user does, into the focused name field: the dialog keeps its own selection
// from overwriting a field that has the focus while its folder is still being read.
void TypeName(QFileDialog* dialog, QLineEdit* name, const std::string& path) {
  QApplication::setActiveWindow(dialog);
  name->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 60000));
  name->setText(QString::fromStdString(path));
}

// The save dialog: the name typed in, then Save; an empty name cancels. after runs once the
// dialog has closed, before the command goes on.
Step SaveDialogStep(const std::string& path, std::string* offered = nullptr,
                    std::function<void()> after = {}, std::string* opened = nullptr) {
  return [=](QWidget* widget) {
    auto* dialog = qobject_cast<listing::ListingSaveDialog*>(widget);
    ASSERT_NE(dialog, nullptr) << "expected the save dialog, got "
                               << widget->objectName().toStdString();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Print Listing To File"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    if (opened) *opened = dialog->directory().absolutePath().toStdString();
    if (offered) {
      // An empty name field leaves selectedFiles() naming the folder alone.
      const QStringList files = dialog->selectedFiles();
      *offered = name->text().isEmpty() || files.isEmpty() ? "" : files.first().toStdString();
    }
    if (path.empty()) {
      Click(FileDialogButtons(dialog), QDialogButtonBox::RejectRole);
      return;
    }
    TypeName(dialog, name, path);
    Click(FileDialogButtons(dialog), QDialogButtonBox::AcceptRole);
    if (after) after();
  };
}

class PrintListingTest : public WindowTest {
 public:  // the case tables below reach in through a reference
  using WindowTest::boxes;
  using WindowTest::form;
  using WindowTest::source;
  using WindowTest::target;
  // The form's printer, writing a PDF file with known margins.
  void PrintToPdf(const std::string& pdf) {
    form->SetPrinter(std::make_shared<QPrinter>(QPrinter::HighResolution));
    form->Printer()->setOutputFormat(QPrinter::PdfFormat);
    form->Printer()->setOutputFileName(QString::fromStdString(pdf));
    form->Printer()->setPageSize(QPageSize(QPageSize::A4));
    form->Printer()->setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin),
                                    QPageLayout::Point);
  }

  // Runs Print Listing from the menu with the given answers to its dialogs.
  void PrintListing(std::vector<Step> steps) {
    ModalScript script(std::move(steps));
    Named<QAction>(*form, "PrintListing1")->trigger();
    EXPECT_EQ(script.StepsLeft(), 0u) << "not every expected dialog was shown";
  }

  // The worked example: a pair whose source is newer, with a long name, and a one-sided row.
  void OpenWorkedExample() {
    const std::string minutes = "Minutes of the planning committee meeting held in March 1998.doc";
    source.File(minutes, std::string(12345, 's'));
    source.SetTime(minutes, LocalSeconds(1998, 3, 5, 14, 7, 0));
    source.File("README.TXT", std::string(2048, 'r'));
    source.SetTime("README.TXT", LocalSeconds(1998, 1, 12, 11, 40, 0));
    target.File(minutes, std::string(11980, 't'));
    target.SetTime(minutes, LocalSeconds(1998, 2, 20, 9, 15, 0));
    form->OpenSides(source.Spec(), target.Spec());
    ASSERT_EQ(form->Table().RowCount(), 2);
  }

  std::string WorkedExampleText() const {
    return Line(source.Spec(), target.Spec()) + "\r\n" +
           Line("Minutes of the planning committee meeting ",
                "Minutes of the planning committee meeting ") +
           Line("held in March 1998.doc", "held in March 1998.doc") +
           Line(" 03/05/1998 02:07p (12,345 bytes)", " 02/20/1998 09:15a (11,980 bytes)") +
           Line("README.TXT", "") + Line(" 01/12/1998 11:40a (2,048 bytes)", "");
  }

  TempTree out;
};

TEST_F(PrintListingTest, WritesTheListingFileByteForByte) {
  struct Case {
    const char* what;
    std::function<void(PrintListingTest&)> open;
    std::function<std::string(PrintListingTest&)> expected;
  };
  const Case cases[] = {
      {"nothing chosen yet: empty captions and the table's single empty row",
       [](PrintListingTest&) {},
       [](PrintListingTest&) { return Line("", "") + "\r\n" + Line("", "") + Line("", ""); }},
      {"a pair with long names and a one-sided row",
       [](PrintListingTest& t) { t.OpenWorkedExample(); },
       [](PrintListingTest& t) { return t.WorkedExampleText(); }},
      {"a source spec longer than 44 characters gets no fill",
       [](PrintListingTest& t) {
         t.source.Dir("a folder whose name alone is longer than the column");
         t.form->OpenSides(t.source / "a folder whose name alone is longer than the column/*.txt",
                           t.target.Spec("*.txt"));
       },
       [](PrintListingTest& t) {
         return t.source.path() + "/a folder whose name alone is longer than the column/*.txt\t" +
                t.target.Spec("*.txt") + "\r\n\r\n" + Line("", "") + Line("", "");
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = out / ("listing" + std::to_string(++n) + ".txt");
    c.open(*this);
    PrintListing({PrintDialogStep(true), SaveDialogStep(path)});
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_EQ(out.Read("listing" + std::to_string(n) + ".txt"), c.expected(*this));
    boxes.boxes.clear();
  }
}

// Save Listing (Ctrl+S) writes the very bytes print-to-file writes, through the same dialog,
// which then offers the name the other command chose.
TEST_F(PrintListingTest, SaveListingWritesWhatPrintToFileWrites) {
  OpenWorkedExample();
  const std::string saved = out / "saved.txt";
  {
    ModalScript script({SaveDialogStep(saved)});
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(script.StepsLeft(), 0u) << "Ctrl+S opened no save dialog";
  }
  std::string offered;
  PrintListing({PrintDialogStep(true), SaveDialogStep(out / "printed.txt", &offered)});
  EXPECT_EQ(offered, saved);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(out.Read("saved.txt"), out.Read("printed.txt"));
  EXPECT_EQ(out.Read("saved.txt"), WorkedExampleText());

  // The same overwrite question, and a cancelled dialog writes nothing.
  boxes.answers = {BoxAnswer::kCancel};
  {
    ModalScript script({SaveDialogStep(saved)});
    Named<QAction>(*form, "SaveListing1")->trigger();
  }
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Overwrite " + saved + "?");
  {
    ModalScript script({SaveDialogStep("")});
    Named<QAction>(*form, "SaveListing1")->trigger();
    EXPECT_EQ(script.StepsLeft(), 0u);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 2);
}

// Save Listing writes the listing as the chosen file's type, with the types offered; print to
// file offers and writes only the text, whatever the name.
TEST_F(PrintListingTest, SaveListingWritesRecordsForACsvOrJsonName) {
  OpenWorkedExample();
  const std::string csv = out / "rows.csv", json = out / "rows.jsonl", text = out / "rows.txt";
  QStringList filters;
  const auto save = [&](const std::string& path) {
    ModalScript script({[&](QWidget* widget) {
      filters = qobject_cast<QFileDialog*>(widget)->nameFilters();
      SaveDialogStep(path)(widget);
    }});
    Named<QAction>(*form, "SaveListing1")->trigger();
  };
  save(csv);
  EXPECT_EQ(filters,
            (QStringList{QStringLiteral("Text files (*.txt)"), QStringLiteral("CSV files (*.csv)"),
                         QStringLiteral("JSON Lines files (*.json *.jsonl)"),
                         QStringLiteral("All files (*)")}));
  save(json);
  save(text);
  EXPECT_TRUE(boxes.boxes.empty());
  const std::string rows = out.Read("rows.csv");
  EXPECT_EQ(rows.rfind("source_name,source_name_base64,source_size,source_mtime,", 0), 0u) << rows;
  EXPECT_NE(rows.find("\nREADME.TXT,,2048,1998-01-12T11:40:00."), std::string::npos) << rows;
  EXPECT_EQ(out.Read("rows.jsonl").rfind("{\"source\":", 0), 0u);
  EXPECT_EQ(out.Read("rows.txt"), WorkedExampleText());

  // Print to file: the dialog's own two types, and the text even for a .csv name.
  PrintListing({PrintDialogStep(true), [&](QWidget* widget) {
                  filters = qobject_cast<QFileDialog*>(widget)->nameFilters();
                  SaveDialogStep(out / "printed.csv")(widget);
                }});
  EXPECT_EQ(filters,
            (QStringList{QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")}));
  EXPECT_EQ(out.Read("printed.csv"), WorkedExampleText());
}

TEST_F(PrintListingTest, CtrlPOpensThePrintDialog) {
  bool shown = false;
  {
    ModalScript script({[&](QWidget* widget) {
      shown = qobject_cast<listing::PrintListingDialog*>(widget) != nullptr;
      static_cast<QDialog*>(widget)->reject();
    }});
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_P, Qt::ControlModifier);
  }
  EXPECT_TRUE(shown) << "Ctrl+P opened no print dialog";
}

TEST_F(PrintListingTest, AsksBeforeReplacingAnExistingFile) {
  OpenWorkedExample();
  const std::string path = out.File("listing.txt", "the old contents, longer than nothing");

  boxes.answers = {BoxAnswer::kCancel};
  PrintListing({PrintDialogStep(true), SaveDialogStep(path)});
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kConfirmation);
  EXPECT_EQ(boxes.boxes[0].text, "Overwrite " + path + "?");
  EXPECT_EQ(out.Read("listing.txt"), "the old contents, longer than nothing");

  boxes.answers = {BoxAnswer::kOk};
  PrintListing({PrintDialogStep(true), SaveDialogStep(path)});
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].text, "Overwrite " + path + "?");
  EXPECT_EQ(out.Read("listing.txt"), WorkedExampleText());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

TEST_F(PrintListingTest, TheOverwriteBoxOpensOverTheWindow) {
  OpenWorkedExample();
  const std::string path = out.File("listing.txt", "the old contents");
  // Away from the middle of the screen, where a box without a parent opens.
  const QRect screen = form->screen()->availableGeometry();
  form->resize(500, 400);
  form->move(screen.left() + 10, screen.top() + 10);
  QApplication::processEvents();
  ASSERT_GT((form->frameGeometry().center() - screen.center()).manhattanLength(), 100);

  const platform::MessageBoxHandler recorder = platform::SetMessageBoxHandler({});
  app::InstallQtMessageBoxHandler();
  QWidget* parent = nullptr;
  QRect box_frame;
  PrintListing({PrintDialogStep(true), SaveDialogStep(path), [&](QWidget* widget) {
                  auto* box = qobject_cast<QMessageBox*>(widget);
                  ASSERT_NE(box, nullptr) << widget->metaObject()->className();
                  EXPECT_EQ(box->text(), QString::fromStdString("Overwrite " + path + "?"));
                  parent = box->parentWidget();
                  box_frame = box->frameGeometry();
                  box->button(QMessageBox::Cancel)->click();
                }});
  platform::SetMessageBoxHandler(recorder);
  EXPECT_EQ(parent, form.get());
  // Centred over the window, as a dialog with a parent is.
  EXPECT_LE((box_frame.center() - form->frameGeometry().center()).manhattanLength(), 4)
      << "box at " << box_frame.x() << "," << box_frame.y() << ", window at " << form->x() << ","
      << form->y();
  EXPECT_EQ(out.Read("listing.txt"), "the old contents");
}

TEST_F(PrintListingTest, ARefusedFileEndsInTheErrorBoxAndKeepsItsContents) {
  OpenWorkedExample();
  const std::string read_only = out.File("read-only.txt", "keep me");
  out.SetMode("read-only.txt", 0444);
  out.Dir("vanishing");

  // A read-only file, answered OK: refused even for root.
  PrintListing({PrintDialogStep(true), SaveDialogStep(read_only)});
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kConfirmation);
  EXPECT_EQ(boxes.boxes[1].kind, BoxKind::kError);
  EXPECT_EQ(boxes.boxes[1].text, "File access denied");
  EXPECT_EQ(out.Read("read-only.txt"), "keep me");

  // A folder that disappears between the dialog and the write.
  boxes.boxes.clear();
  PrintListing({PrintDialogStep(true),
                SaveDialogStep(out / "vanishing/listing.txt", nullptr,
                               [this] { ASSERT_EQ(::rmdir((out / "vanishing").c_str()), 0); })});
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kError);
  EXPECT_EQ(boxes.boxes[0].text, "I/O error 2");
  EXPECT_FALSE(out.Exists("vanishing"));
}

TEST_F(PrintListingTest, AFifoWhoseReaderNeverReadsEndsInAnErrorBoxNotAFrozenWindow) {
  // A listing of several pipe-fuls; the reader is there but never reads.
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "file " + std::to_string(i) + ".txt";
    source.File(name, "1");
    target.File(name, "2");
  }
  form->OpenSides(source.Spec(), target.Spec());
  ASSERT_EQ(form->Table().RowCount(), 5000);
  const std::string fifo = out.Fifo("listing.fifo");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  ::alarm(60);  // a blocking write would freeze the window here; the alarm fails the test
  PrintListing({PrintDialogStep(true), SaveDialogStep(fifo)});
  ::alarm(0);
  ::close(reader);

  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "Overwrite " + fifo + "?");
  EXPECT_EQ(boxes.boxes[1].kind, BoxKind::kError);
  EXPECT_EQ(boxes.boxes[1].text, "I/O error " + std::to_string(EAGAIN));
}

TEST_F(PrintListingTest, TheSaveDialogRequiresAnExistingFolder) {
  OpenWorkedExample();
  const std::string missing = out / "no such folder/listing.txt";
  PrintListing({PrintDialogStep(true), [&](QWidget* widget) {
                  auto* dialog = qobject_cast<QFileDialog*>(widget);
                  ASSERT_NE(dialog, nullptr);
                  TypeName(dialog, dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                           missing);
                  Click(FileDialogButtons(dialog), QDialogButtonBox::AcceptRole);
                  // Refused with a message; the dialog stays open for another name.
                  EXPECT_TRUE(dialog->isVisible());
                  Click(FileDialogButtons(dialog), QDialogButtonBox::RejectRole);
                }});
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kError);
  EXPECT_NE(boxes.boxes[0].text.find(missing), std::string::npos) << boxes.boxes[0].text;
  EXPECT_NE(boxes.boxes[0].text.find("does not exist"), std::string::npos);
  EXPECT_FALSE(out.Exists("no such folder"));
}

TEST_F(PrintListingTest, TheSaveDialogOpensAtHomeThenInTheLastFolderUsed) {
  TempTree home;
  home.File("two-k.txt", std::string(2048, 'x'));
  const ScopedEnv scoped_home("HOME", home.path().c_str());
  const std::string sub = out.Dir("sub");
  std::string opened;
  auto look = [&](QWidget* widget, const std::string& name) {
    auto* dialog = qobject_cast<listing::ListingSaveDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    opened = dialog->directory().absolutePath().toStdString();
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog)) << "Qt's own offscreen";
    EXPECT_EQ(dialog->nameFilters(),
              (QStringList{QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("All files (*)"));
    EXPECT_EQ(dialog->viewMode(), QFileDialog::Detail);
    if (name.empty()) {
      Click(FileDialogButtons(dialog), QDialogButtonBox::RejectRole);
    } else {
      TypeName(dialog, dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")), name);
      Click(FileDialogButtons(dialog), QDialogButtonBox::AcceptRole);
    }
  };
  // At first the home folder, its files' sizes readable.
  PrintListing({PrintDialogStep(true), [&](QWidget* widget) {
                  auto* view = widget->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
                  ASSERT_NE(view, nullptr);
                  QString size;
                  EXPECT_TRUE(QTest::qWaitFor(
                      [&] {
                        const QModelIndexList found = view->model()->match(
                            view->rootIndex().isValid()
                                ? view->model()->index(0, 0, view->rootIndex())
                                : view->model()->index(0, 0),
                            Qt::DisplayRole, QStringLiteral("two-k.txt"), 1, Qt::MatchExactly);
                        if (found.isEmpty()) return false;
                        size = found.first().siblingAtColumn(1).data().toString();
                        return !size.isEmpty();
                      },
                      60000));
                  EXPECT_EQ(size.toStdString(), "2.00 KiB");
                  look(widget, sub + "/first.txt");
                }});
  EXPECT_EQ(opened, home.path());
  // Then the folder of the last name chosen, cancelled or not.
  PrintListing({PrintDialogStep(true), [&](QWidget* w) { look(w, ""); }});
  EXPECT_EQ(opened, sub);
  // A folder that has gone since: home again.
  std::filesystem::remove_all(sub);
  PrintListing({PrintDialogStep(true), [&](QWidget* w) { look(w, ""); }});
  EXPECT_EQ(opened, home.path());
}

TEST_F(PrintListingTest, TheFolderLastSavedToIsKeptForTheNextRun) {
  TempTree config, home;
  const ScopedEnv config_home("XDG_CONFIG_HOME", config.path().c_str());
  const ScopedEnv scoped_home("HOME", home.path().c_str());
  const std::string folder = out.Dir("caf\xc3\xa9 listings");
  form->UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  PrintListing({PrintDialogStep(true), SaveDialogStep(folder + "/listing.txt")});
  ASSERT_TRUE(out.Exists("caf\xc3\xa9 listings/listing.txt"));

  // The next run: no name offered yet, but the folder is the one last saved to.
  form = std::make_unique<app::MainWindow>();
  form->UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 60000));
  std::string opened, offered = "x";
  PrintListing({PrintDialogStep(true), SaveDialogStep("", &offered, {}, &opened)});
  EXPECT_EQ(opened, folder);
  EXPECT_EQ(offered, "");
}

TEST_F(PrintListingTest, CancellingAnyDialogWritesNothing) {
  OpenWorkedExample();
  const std::string pdf = out / "job.pdf";
  PrintToPdf(pdf);
  const std::string existing = out.File("existing.txt", "untouched");

  PrintListing({PrintDialogStep(true, false)});               // print dialog, ticked
  PrintListing({PrintDialogStep(false, false)});              // print dialog, not
  PrintListing({PrintDialogStep(true), SaveDialogStep("")});  // save dialog
  boxes.answers = {BoxAnswer::kCancel};
  PrintListing({PrintDialogStep(true), SaveDialogStep(existing)});  // overwrite question
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kConfirmation);
  EXPECT_EQ(out.Read("existing.txt"), "untouched");
  // No print job was started and no file made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

TEST_F(PrintListingTest, TheDialogsOfferTheirLastConfirmedChoices) {
  const std::string first = out / "first.txt";
  bool ticked = true;
  std::string offered = "x";
  PrintListing({PrintDialogStep(true, true, &ticked), SaveDialogStep(first, &offered)});
  EXPECT_FALSE(ticked) << "the box starts unticked";
  EXPECT_EQ(offered, "");
  ASSERT_TRUE(out.Exists("first.txt"));

  // Unticked and cancelled: that choice was never confirmed.
  PrintListing({PrintDialogStep(false, false, &ticked)});
  EXPECT_TRUE(ticked);
  PrintListing({PrintDialogStep(true, true, &ticked), SaveDialogStep("", &offered)});
  EXPECT_TRUE(ticked);
  EXPECT_EQ(offered, first);
}

// The printed runs of a page, grouped into lines from top to bottom.
std::vector<std::vector<PdfRun>> Lines(const PdfContents& pdf, int page) {
  std::vector<std::vector<PdfRun>> lines;
  for (const PdfRun& run : pdf.runs) {
    if (run.page != page) continue;
    if (lines.empty() || std::abs(lines.back().front().top - run.top) > 1) lines.emplace_back();
    lines.back().push_back(run);
  }
  return lines;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Leading spaces: the PDF reader may drop them, moving the run right by as many characters.
size_t Leading(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? text.size() : first;
}

// Where a run that starts `column` characters into the line is drawn, in points.
double ColumnLeft(size_t column) { return kMargin + static_cast<double>(column) * kCharWidth; }

TEST_F(PrintListingTest, PrintsTheListingWithTabsAtEightAndFiftySixAndTheNewerSideBoldItalic) {
  OpenWorkedExample();
  const std::string pdf = out / "listing.pdf";
  PrintToPdf(pdf);
  PrintListing({PrintDialogStep(false)});
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
  EXPECT_EQ(PdfTitle(pdf), "Dirtwin32 listing");

  const PdfContents contents = ReadPdf(pdf);
  ASSERT_EQ(contents.pages.size(), 1u);
  const auto lines = Lines(contents, 1);
  struct Expected {
    std::string source, target;
    bool source_italic;
  };
  // The empty line after the header prints nothing; the one-sided rows have no target half.
  const Expected expected[] = {
      {source.Spec(), target.Spec(), false},
      {"Minutes of the planning committee meeting", "Minutes of the planning committee meeting",
       true},
      {"held in March 1998.doc", "held in March 1998.doc", true},
      {" 03/05/1998 02:07p (12,345 bytes)", " 02/20/1998 09:15a (11,980 bytes)", true},
      {"README.TXT", "", false},
      {" 01/12/1998 11:40a (2,048 bytes)", "", false},
  };
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i));
    const Expected& e = expected[i];
    ASSERT_EQ(lines[i].size(), e.target.empty() ? 1u : 2u);
    const PdfRun& s = lines[i][0];
    EXPECT_EQ(Trimmed(s.text), Trimmed(e.source).substr(Leading(e.source) - Leading(s.text)));
    EXPECT_NEAR(s.left, ColumnLeft(8 + Leading(e.source) - Leading(s.text)), 0.5);
    EXPECT_TRUE(s.bold);
    EXPECT_EQ(s.italic, e.source_italic);
    if (!e.target.empty()) {
      const PdfRun& t = lines[i][1];
      EXPECT_EQ(Trimmed(t.text), Trimmed(e.target).substr(Leading(e.target) - Leading(t.text)));
      EXPECT_NEAR(t.left, ColumnLeft(56 + Leading(e.target) - Leading(t.text)), 0.5);
      EXPECT_TRUE(t.bold);
      EXPECT_FALSE(t.italic);
    }
  }
  // The empty line after the header is there: a double line step between lines 0 and 1.
  EXPECT_NEAR(lines[1][0].top - lines[0][0].top, 2 * (lines[2][0].top - lines[1][0].top), 0.7);

  std::string fonts;
  for (const std::string& name : PdfFonts(pdf)) fonts += name + " ";
  EXPECT_NE(fonts.find("Mono-Bold "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("Mono-BoldItalic "), std::string::npos) << fonts;
}

// The printout highlights what the grid does: under the size rule a pair of equal sizes is the
// same whatever its times, so neither file prints as the newer one; a pair of other sizes still
// prints its newer file bold italic.
TEST_F(PrintListingTest, TheNewerStyleOnPaperFollowsTheRuleInForce) {
  source.File("same.txt", "1234");
  source.SetTime("same.txt", LocalSeconds(2001, 5, 1, 10, 0, 0));
  target.File("same.txt", "abcd");
  target.SetTime("same.txt", LocalSeconds(2000, 5, 1, 10, 0, 0));
  source.File("sizes.txt", "123456");
  source.SetTime("sizes.txt", LocalSeconds(2001, 5, 1, 10, 0, 0));
  target.File("sizes.txt", "abc");
  target.SetTime("sizes.txt", LocalSeconds(2000, 5, 1, 10, 0, 0));
  core::ComparisonRule rule;
  rule.by = core::CompareBy::kSize;
  form->UseSessionRule(rule);
  form->OpenSides(source.Spec(), target.Spec());
  ASSERT_EQ(form->Table().RowCount(), 2);
  const std::string pdf = out / "by-size.pdf";
  PrintToPdf(pdf);
  PrintListing({PrintDialogStep(false)});
  ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;

  const auto lines = Lines(ReadPdf(pdf), 1);
  std::map<std::string, bool> italic;  // each file row's name and its source half's style
  for (const auto& line : lines) {
    ASSERT_FALSE(line.empty());
    const std::string name = Trimmed(line[0].text);
    if (name == "same.txt" || name == "sizes.txt") italic[name] = line[0].italic;
  }
  EXPECT_EQ(italic, (std::map<std::string, bool>{{"same.txt", false}, {"sizes.txt", true}}));
}

TEST_F(PrintListingTest, ADarkThemeLeavesThePrintoutAsItIs) {
  OpenWorkedExample();
  const std::string light = out / "light.pdf";
  const std::string dark = out / "dark.pdf";
  PrintToPdf(light);
  PrintListing({PrintDialogStep(false)});
  {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    ScopedPalette theme(palette);
    PrintToPdf(dark);
    PrintListing({PrintDialogStep(false)});
  }
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
  const PdfContents before = ReadPdf(light);
  const PdfContents after = ReadPdf(dark);
  ASSERT_EQ(after.runs.size(), before.runs.size());
  ASSERT_GT(after.runs.size(), 5u);
  bool italic_seen = false;
  for (size_t i = 0; i < after.runs.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i) + ": " + after.runs[i].text);
    const PdfRun& a = before.runs[i];
    const PdfRun& b = after.runs[i];
    EXPECT_EQ(b.text, a.text);
    EXPECT_DOUBLE_EQ(b.top, a.top);
    EXPECT_DOUBLE_EQ(b.left, a.left);
    EXPECT_EQ(b.bold, a.bold);
    EXPECT_EQ(b.italic, a.italic);
    EXPECT_EQ(b.family, a.family);
    // On paper the newer file is bold italic black, never the screen's blue.
    EXPECT_EQ(b.colour, "#000000");
    italic_seen |= b.italic;
  }
  EXPECT_TRUE(italic_seen) << "the worked example has a newer file";
}

TEST_F(PrintListingTest, ALongListingGoesOnOntoTheNextPages) {
  for (int i = 0; i < 120; ++i) {
    const std::string name = "file " + std::to_string(1000 + i) + ".txt";
    source.File(name, "x");
    if (i % 2) target.File(name, "y");
  }
  form->OpenSides(source.Spec(), target.Spec());
  ASSERT_EQ(form->Table().RowCount(), 120);
  const std::string pdf = out / "long.pdf";
  PrintToPdf(pdf);
  PrintListing({PrintDialogStep(false)});
  EXPECT_TRUE(boxes.boxes.empty());

  const PdfContents contents = ReadPdf(pdf);
  ASSERT_GE(contents.pages.size(), 4u);  // 1 + 240 lines, some 75 to an A4 page
  // Every name line once, in order, however the pages split the rows.
  int next = 1000;
  for (size_t page = 1; page <= contents.pages.size(); ++page) {
    for (const auto& line : Lines(contents, static_cast<int>(page))) {
      const std::string text = Trimmed(line.front().text);
      if (text.rfind("file ", 0) != 0) continue;
      EXPECT_EQ(text, "file " + std::to_string(next) + ".txt") << "page " << page;
      if (next % 2) {
        ASSERT_EQ(line.size(), 2u);
        EXPECT_EQ(line[1].text, text);
      }
      ++next;
    }
  }
  EXPECT_EQ(next, 1120);
}

TEST_F(PrintListingTest, NoPrinterEndsInThePrintingSystemsError) {
  OpenWorkedExample();
  // What Qt makes of a printer where none is installed: PDF output without a file.
  form->SetPrinter(std::make_shared<QPrinter>());
  form->Printer()->setOutputFormat(QPrinter::PdfFormat);
  form->Printer()->setOutputFileName(QString());
  PrintListing({PrintDialogStep(false)});
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kError);
  EXPECT_EQ(boxes.boxes[0].text, "There is no printer available.");

  // The window's own printer says the same: the tests see no printer of the host's.
  ASSERT_TRUE(QPrinterInfo::availablePrinters().isEmpty());
  form->SetPrinter(nullptr);
  PrintListing({PrintDialogStep(false)});
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].text, "There is no printer available.");
}

// On a print queue (the tests' own): the dialog offers the installed printer with its details,
// and the listing chosen for it reaches it as a job named after the program.
TEST_F(PrintListingTest, PrintsOnThePrinterChosenInTheDialog) {
  TestPrintServer server;
  if (!server.skip_reason().empty()) GTEST_SKIP() << server.skip_reason();
  OpenWorkedExample();
  PrintListing({[](QWidget* widget) {
    auto* dialog = qobject_cast<listing::PrintListingDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    QComboBox* printers = dialog->printer_box();
    ASSERT_EQ(printers->count(), 1);
    EXPECT_TRUE(printers->isEnabled());
    EXPECT_EQ(printers->currentData().toString(), QString::fromLatin1(TestPrintServer::kPrinter));
    EXPECT_EQ(printers->currentText(), QString::fromLatin1(TestPrintServer::kPrinterInfo));
    auto* details = dialog->findChild<QLabel*>(QStringLiteral("PrinterDetails"));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->text(), QString::fromLatin1(TestPrintServer::kPrinterLocation));
    dialog->print_to_file_box()->setChecked(false);
    Click(dialog->buttons(), QDialogButtonBox::AcceptRole);
  }});
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
  EXPECT_EQ(form->Printer()->outputFormat(), QPrinter::NativeFormat);
  const std::vector<std::string> jobs = server.WaitForJobs(1, 60s);
  ASSERT_EQ(jobs.size(), 1u) << "the job did not arrive";
  EXPECT_EQ(PdfTitle(jobs[0]), "Dirtwin32 listing");
  const std::string text = PdfPageText(jobs[0], 1);
  for (const std::string& part :
       {source.Spec(), target.Spec(), std::string("held in March 1998.doc"),
        std::string("02/20/1998 09:15a (11,980 bytes)"), std::string("README.TXT")}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " not in\n" << text;
  }
}

TEST_F(PrintListingTest, TheNextPrintoutStartsFromThePrinterSetup) {
  OpenWorkedExample();
  const std::string pdf = out / "setup.pdf";
  PrintToPdf(pdf);
  auto setup = [&](bool ok) {
    ModalScript script({[ok](QWidget* widget) {
      auto* dialog = qobject_cast<listing::PrinterSetupDialog*>(widget);
      ASSERT_NE(dialog, nullptr);
      dialog->printer_box()->setCurrentIndex(-1);
      const int letter = dialog->paper_box()->findText(QPageSize(QPageSize::Letter).name());
      ASSERT_GE(letter, 0);
      dialog->paper_box()->setCurrentIndex(letter);
      dialog->landscape_button()->setChecked(true);
      Click(dialog->buttons(), ok ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
    }});
    Named<QAction>(*form, "PrinterSetup1")->trigger();
    EXPECT_EQ(script.StepsLeft(), 0u);
  };

  setup(false);  // cancelled: nothing changes
  PrintListing({PrintDialogStep(false)});
  ASSERT_EQ(ReadPdf(pdf).pages.size(), 1u);
  EXPECT_NEAR(ReadPdf(pdf).pages[0].width, 595, 1);
  EXPECT_NEAR(ReadPdf(pdf).pages[0].height, 842, 1);

  setup(true);
  PrintListing({PrintDialogStep(false)});
  const PdfContents contents = ReadPdf(pdf);
  ASSERT_EQ(contents.pages.size(), 1u);
  EXPECT_NEAR(contents.pages[0].width, 792, 1);
  EXPECT_NEAR(contents.pages[0].height, 612, 1);
  EXPECT_TRUE(boxes.boxes.empty());
}

// Runs the full-disk case in a private mount namespace: this program again, under unshare.
TEST_F(PrintListingTest, AFullDiskEndsInDiskFull) {
  const ChildResult child = RunTestInChild("FullDiskChild", /*private_mounts=*/true);
  const std::string output = child.out + child.err;
  if (output.find("[ RUN      ]") == std::string::npos) {
    GTEST_SKIP() << "no private mount namespace here (unshare -m): " << output;
  }
  if (output.find("tmpfs not mounted") != std::string::npos) {
    GTEST_SKIP() << "tmpfs cannot be mounted here: " << output;
  }
  EXPECT_EQ(child.exit_code, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

class FullDiskChild : public PrintListingTest {};

TEST_F(FullDiskChild, WritesUntilTheDiskIsFullThenSaysSo) {
  ASSERT_TRUE(InTestChild());
  const std::string disk = out / "disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
    GTEST_SKIP() << "tmpfs not mounted: " << std::strerror(errno);
  }
  // A table whose listing is several times the disk.
  for (int i = 0; i < 20000; ++i) {
    const std::string name =
        "a file with a name long enough to wrap onto a second line " + std::to_string(i) + ".txt";
    source.File(name, "1234");
    if (i % 3) target.File(name, "5678");
  }
  form->OpenSides(source.Spec(), target.Spec());
  const core::ComparisonTable& table = form->Table();
  ASSERT_EQ(table.RowCount(), 20000);
  const std::string path = disk + "/listing.txt";
  PrintListing({PrintDialogStep(true), SaveDialogStep(path)});

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kError);
  EXPECT_EQ(boxes.boxes[0].text, "Disk full");
  // The file holds what reached it: a beginning of the listing, most of the disk.
  const std::string written = out.Read("disk/listing.txt");
  const std::string whole = listing::ListingText(source.Spec(), target.Spec(), table);
  EXPECT_GT(written.size(), 512u * 1024);
  EXPECT_LT(written.size(), whole.size());
  EXPECT_EQ(written, whole.substr(0, written.size()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk), {}), 1);
  ::umount(disk.c_str());
}

}  // namespace
}  // namespace dirtwin::testing
