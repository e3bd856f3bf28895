#include "listing_print/printer_output.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <memory>
#include <string>

#include "tests/support/pdf_reader.h"
#include "tests/support/print_server.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::listing {
namespace {

using dirtwin::testing::PdfContents;
using dirtwin::testing::PdfRun;
using dirtwin::testing::ReadPdf;
using dirtwin::testing::TempTree;
using dirtwin::testing::TestPrintServer;
using namespace std::chrono_literals;

constexpr double kMargin = 20;          // points on every side
constexpr double kCharWidth = 9 * 0.6;  // a 9-point fixed-pitch character, in points

class PrinterOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pdf_ = dir_ / "out.pdf";
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(QString::fromStdString(pdf_));
    printer_->setPageSize(QPageSize(QPageSize::A4));
    printer_->setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);
  }

  // The listing font: fixed pitch, bold, 9 points.
  static QFont ListingFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(12);
    font.setFixedPitch(true);
    font.setBold(true);
    font.setPointSize(9);
    return font;
  }

  const PdfRun* FindRun(const PdfContents& pdf, const std::string& text) {
    for (const PdfRun& run : pdf.runs) {
      if (run.text == text) return &run;
    }
    ADD_FAILURE() << "no run \"" << text << "\" in the PDF";
    return nullptr;
  }

  TempTree dir_;
  std::string pdf_;
  std::unique_ptr<QPrinter> printer_;
};

TEST_F(PrinterOutputTest, TabStopsLieEveryEightAverageCharacterWidths) {
  PrinterOutput out(*printer_);
  out.SetFont(ListingFont());
  const double avg = QFontMetricsF(out.Font(), printer_.get()).averageCharWidth();
  const double line = QFontMetricsF(out.Font(), printer_.get()).lineSpacing();
  struct Case {
    std::string text;
    double x_chars;  // position after the writes, in average character widths
    int lines_down;
  };
  const Case cases[] = {
      {"\t", 8, 0},
      {"\tab", 10, 0},
      {"\tabcdefgh\t", 24, 0},  // a tab right on a stop goes on to the next one
      {"abcdefghi\t", 16, 0},
      {"\t" + std::string(44, 'x') + "\t", 56, 0},
      {"\t" + std::string(50, 'x') + "\t", 64, 0},  // an over-long half: the next stop after it
      {"abc\rde", 2, 0},                            // a lone carriage return: back to the edge
      {"abc\r\n", 0, 1},
      {"\r\n\r\n\tz", 9, 2},
  };
  double y = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    out.Write("\r\n");
    y += line;
    out.Write(c.text);
    y += c.lines_down * line;
    EXPECT_NEAR(out.Position().x(), c.x_chars * avg, 0.01 * avg);
    EXPECT_NEAR(out.Position().y(), y, 0.01);
  }
  out.Close();
}

TEST_F(PrinterOutputTest, DrawsHalvesAtEightAndFiftySixCharactersInTheirStyles) {
  {
    PrinterOutput out(*printer_);
    out.SetFont(ListingFont());
    // Three writes a line, as the listing does; the style changes between them.
    out.Write("\t");
    out.SetStyle(FontStyle::kBoldItalic);
    out.Write("Übersicht.txt" + std::string(31, ' '));
    out.SetStyle(FontStyle::kBold);
    out.Write("\tplan 2 < 3 & more.doc\r\n");
    // A style change inside a line affects what follows only.
    out.Write("\tAAAA");
    out.SetStyle(FontStyle::kBoldItalic);
    out.Write("BBBB");
    out.SetStyle(FontStyle::kBold);
    out.Write("CCCC\r\n");
    out.Close();
  }
  const PdfContents pdf = ReadPdf(pdf_);
  ASSERT_EQ(pdf.pages.size(), 1u);

  const PdfRun* source = FindRun(pdf, "Übersicht.txt" + std::string(31, ' '));
  const PdfRun* target = FindRun(pdf, "plan 2 < 3 & more.doc");
  ASSERT_TRUE(source && target);
  EXPECT_NEAR(source->left, kMargin + 8 * kCharWidth, 0.5);
  EXPECT_NEAR(target->left, kMargin + 56 * kCharWidth, 0.5);
  EXPECT_NEAR(source->width, 44 * kCharWidth, 0.5);
  EXPECT_NEAR(source->top, target->top, 0.3);
  EXPECT_TRUE(source->bold && source->italic);
  EXPECT_TRUE(target->bold && !target->italic);

  const PdfRun* a = FindRun(pdf, "AAAA");
  const PdfRun* b = FindRun(pdf, "BBBB");
  const PdfRun* c = FindRun(pdf, "CCCC");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a->bold && !a->italic);
  EXPECT_TRUE(b->bold && b->italic);
  EXPECT_TRUE(c->bold && !c->italic);
  EXPECT_NEAR(b->left, kMargin + 12 * kCharWidth, 0.5);
  EXPECT_NEAR(c->left, kMargin + 16 * kCharWidth, 0.5);
  EXPECT_GT(a->top, source->top);

  std::string fonts;
  for (const std::string& name : dirtwin::testing::PdfFonts(pdf_)) fonts += name + " ";
  EXPECT_NE(fonts.find("Mono-Bold "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("Mono-BoldItalic "), std::string::npos) << fonts;
}

TEST_F(PrinterOutputTest, StartsANewPageWhenTheNextLineWouldNotFit) {
  constexpr int kLines = 200;
  int pages = 0;
  {
    PrinterOutput out(*printer_);
    out.SetFont(ListingFont());
    for (int i = 0; i < kLines; ++i) out.Write("\tline " + std::to_string(i) + "\r\n");
    pages = out.Page();
    out.Close();
  }
  const PdfContents pdf = ReadPdf(pdf_);
  ASSERT_GE(pdf.pages.size(), 3u);
  EXPECT_EQ(static_cast<int>(pdf.pages.size()), pages);

  // Every line once, in order, top to bottom on each page, each within the printable area.
  int expected = 0;
  double line_step = 0;
  for (size_t p = 1; p <= pdf.pages.size(); ++p) {
    const PdfRun* first = nullptr;
    const PdfRun* last = nullptr;
    for (const PdfRun& run : pdf.runs) {
      if (run.page != static_cast<int>(p)) continue;
      ASSERT_EQ(run.text, "line " + std::to_string(expected)) << "page " << p;
      ++expected;
      if (last) {
        if (line_step == 0) line_step = run.top - last->top;
        EXPECT_GT(run.top, last->top);
      }
      if (!first) first = &run;
      last = &run;
    }
    ASSERT_TRUE(first && last);
    EXPECT_NEAR(first->top, kMargin, 3) << "page " << p;
    const double bottom = pdf.pages[p - 1].height - kMargin;
    EXPECT_LE(last->top + last->height, bottom + 1) << "page " << p;
    // A page ends only when one more line would not have fitted.
    if (p < pdf.pages.size()) {
      EXPECT_GT(last->top + line_step + last->height, bottom - 1) << "page " << p;
    }
  }
  EXPECT_EQ(expected, kLines);
}

TEST_F(PrinterOutputTest, ALineEndAtTheFootOfAPageFeedsNoBlankSheet) {
  // Exactly as many lines as fit one page, each ended, as every listing line is; then more line
  // ends alone, as of empty lines.
  int fitting = 0;
  {
    PrinterOutput out(*printer_);
    out.SetFont(ListingFont());
    const QFontMetricsF metrics(out.Font(), printer_.get());
    const double height = printer_->height();
    while (fitting * metrics.lineSpacing() + metrics.height() <= height) ++fitting;
    for (int i = 0; i < fitting; ++i) out.Write("\tline " + std::to_string(i) + "\r\n");
    out.Write("\r\n\r\n");
    EXPECT_EQ(out.Page(), 1);
    out.Close();
  }
  PdfContents pdf = ReadPdf(pdf_);
  EXPECT_EQ(pdf.pages.size(), 1u);
  ASSERT_FALSE(pdf.runs.empty());
  EXPECT_EQ(pdf.runs.back().text, "line " + std::to_string(fitting - 1));

  // One more line goes to the top of the second page.
  {
    PrinterOutput out(*printer_);
    out.SetFont(ListingFont());
    for (int i = 0; i <= fitting; ++i) out.Write("\tline " + std::to_string(i) + "\r\n");
    EXPECT_EQ(out.Page(), 2);
    out.Close();
  }
  pdf = ReadPdf(pdf_);
  ASSERT_EQ(pdf.pages.size(), 2u);
  ASSERT_FALSE(pdf.runs.empty());
  EXPECT_EQ(pdf.runs.back().page, 2);
  EXPECT_EQ(pdf.runs.back().text, "line " + std::to_string(fitting));
  EXPECT_NEAR(pdf.runs.back().top, kMargin, 3);
}

TEST_F(PrinterOutputTest, ReportsAJobThatCannotStart) {
  struct Case {
    const char* what;
    std::string file;
    std::string message_part;
  };
  const Case cases[] = {
      {"no printer installed: Qt's fallback PDF output without a file", "",
       "There is no printer available."},
      {"output into a missing folder", dir_ / "missing/out.pdf", "missing/out.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    printer_->setOutputFileName(QString::fromStdString(c.file));
    try {
      PrinterOutput out(*printer_);
      ADD_FAILURE() << "the job started";
    } catch (const PrintError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(dir_.Exists("out.pdf"));
}

TEST_F(PrinterOutputTest, AnUnfinishedJobIsAbortedNotPrinted) {
  {
    PrinterOutput out(*printer_);
    out.SetFont(ListingFont());
    out.Write("\thalf a listing\r\n");
  }
  // The printer is free again for the next job.
  EXPECT_FALSE(printer_->printerState() == QPrinter::Active);
  PrinterOutput again(*printer_);
  again.Write("next");
  again.Close();
  EXPECT_EQ(ReadPdf(pdf_).runs.size(), 1u);
}

// With no print server of the tests' own running, no printer is there, whatever the host has:
// the tests never see or print to the host's printers.
TEST_F(PrinterOutputTest, NoPrinterOfTheHostIsSeen) {
  EXPECT_TRUE(QPrinterInfo::availablePrinters().isEmpty())
      << QPrinterInfo::availablePrinters().front().printerName().toStdString();
  EXPECT_EQ(QPrinterInfo::defaultPrinterName(), QString());
  QPrinter fresh;
  EXPECT_EQ(fresh.outputFormat(), QPrinter::PdfFormat);
}

// On a real print queue (the tests' own): the job goes through the printing system whole.
class PrinterOutputOnAQueueTest : public PrinterOutputTest {
 protected:
  void SetUp() override {
    if (!server_.skip_reason().empty()) GTEST_SKIP() << server_.skip_reason();
    PrinterOutputTest::SetUp();
    printer_->setOutputFileName(QString());
    printer_->setPrinterName(QString::fromLatin1(TestPrintServer::kPrinter));
    ASSERT_EQ(printer_->outputFormat(), QPrinter::NativeFormat);
  }

  TestPrintServer server_;
};

TEST_F(PrinterOutputOnAQueueTest, AJobReachesThePrinterWhole) {
  printer_->setDocName(QStringLiteral("Two lines"));
  PrinterOutput out(*printer_);
  out.SetFont(ListingFont());
  out.Write("\tfirst line\r\n\tsecond line\r\n");
  out.Close();
  const std::vector<std::string> jobs = server_.WaitForJobs(1, 60s);
  ASSERT_EQ(jobs.size(), 1u) << "the job did not arrive";
  const PdfContents pdf = ReadPdf(jobs[0]);
  ASSERT_EQ(pdf.pages.size(), 1u);
  const PdfRun* first = FindRun(pdf, "first line");
  const PdfRun* second = FindRun(pdf, "second line");
  ASSERT_TRUE(first && second);
  EXPECT_LT(first->top, second->top);
  EXPECT_NEAR(first->left, second->left, 0.5);
}

}  // namespace
}  // namespace dirtwin::listing
