// The comparison as one document: the two sides' specs, the mode, the two lists, the table with
// its marks and the file counts. The window and the command line drive it; it tells its
// listeners what changed and knows nothing of them.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/comparison.h"
#include "core/content_comparison.h"
#include "core/side.h"
#include "platform/dir_search.h"

namespace dirtwin::core {

// What a document tells the views that show it.
class DocumentListener {
 public:
  virtual ~DocumentListener() = default;
  // The rows were rebuilt or emptied: all that is shown of them is stale.
  virtual void RowsReset() {}
  // The two sides were exchanged: the same rows, each with its halves the other way round.
  virtual void Swapped() {}
  // The marks of a row changed, or of many rows (row -1).
  virtual void MarksChanged(int row) { (void)row; }
  // A side's spec or file count changed.
  virtual void SidesChanged() {}
};

class ComparisonDocument {
 public:
  // A listing of some sides under way, each side on a thread of its own. Destroying it before
  // it was finished stops the reads.
  class Reading {
   public:
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    // Whether every side has been read.
    bool Done() const;
    // Waits until every side is read or the time is up; whether it is done.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;
    // Whether the reading reads the side.
    bool Reads(Side side) const;
    // The names read so far of a side this reading reads (0 for another).
    size_t NamesRead(Side side) const;
    // Asks every read to stop soon; what they read is then left unused.
    void Cancel();
    bool Cancelled() const { return cancelled_; }

   private:
    friend class ComparisonDocument;
    struct SideRead {
      Side side;
      std::unique_ptr<platform::SearchControl> control;
      std::future<Listing> listing;
    };
    Reading() = default;
    std::vector<SideRead> reads_;
    bool cancelled_ = false;
  };

  // The file mask both sides' pickers share and keep, "*.*" at first.
  const std::string& Mask() const { return mask_; }
  void SetMask(std::string_view mask) { mask_.assign(mask); }

  // The directory spec of a side, or the path of the snapshot that stands for it; empty lists
  // nothing.
  const std::string& Spec(Side side) const { return sides_[Index(side)].spec; }
  void SetSpec(Side side, std::string_view spec);
  // A snapshot file in place of the side's folder: the next listing reads the file.
  void SetSnapshot(Side side, std::string_view path);
  // Whether the side is a snapshot's: no file of it is at hand, nothing may be written there.
  bool IsSnapshot(Side side) const { return sides_[Index(side)].snapshot; }

  // Starts reading the sides' specs as they are now.
  std::unique_ptr<Reading> StartReading(std::initializer_list<Side> sides) const;
  // Takes a finished reading's listings into their lists, each side emptied first, and
  // matches once in the mode. A cancelled reading changes nothing.
  void FinishReading(Reading& reading);
  // Reads the sides and takes them in, waiting on this thread.
  void ListSides(std::initializer_list<Side> sides);
  // Why a side's last listing did not read its whole folder; empty when it did.
  std::error_code ListingError(Side side) const { return sides_[Index(side)].error; }
  // What is wrong with a snapshot side's file when it could not be read; empty otherwise.
  const std::string& ListingProblem(Side side) const { return sides_[Index(side)].problem; }
  // What a snapshot side's listing warns of (it was made with other choices); empty otherwise.
  const std::string& ListingWarning(Side side) const { return sides_[Index(side)].warning; }
  // The folder below the side's that the error concerns ("" for the side's own folder), each
  // component followed by '/'.
  const std::string& ListingErrorPath(Side side) const { return sides_[Index(side)].error_path; }
  // What the side's last listing could not take in, as counted (Listing): the error says why.
  size_t UnlistedNames(Side side) const { return sides_[Index(side)].unlisted_names; }
  size_t UnreadFolders(Side side) const { return sides_[Index(side)].unread_folders; }
  // The side listed last, if any.
  std::optional<Side> LastListed() const { return last_listed_; }
  // Both lists and the table emptied.
  void ClearSides();

  MatchMode Mode() const { return mode_; }
  // Rebuilds the table in the mode and counts each side's files.
  void SetMode(MatchMode mode);
  // The rule pairs are judged by, the default at first.
  const ComparisonRule& Rule() const { return comparison_.Rule(); }
  // Takes the rule and matches again, if anything was matched. True when the sides must be listed
  // again for it to hold (Show Hidden Files or Include Subfolders changed): the next listing reads
  // them so.
  bool SetRule(const ComparisonRule& rule);
  // Whether a tree's listings note every folder they read (empty ones too), for folder rows;
  // taken by the next listing.
  void SetFolderRows(bool folder_rows) { folder_rows_ = folder_rows; }
  bool FolderRows() const { return folder_rows_; }
  // The folder a side's spec lists, "" for none (and for a snapshot).
  std::string Folder(Side side) const;

  // Runs a content comparison's reading, which only reads the document, and returns its
  // verdicts: on another thread while the caller shows its progress, or on this one.
  using ContentReader = std::function<ContentVerdicts(const std::function<ContentVerdicts()>&)>;
  // Under the content rule, compares the bytes of the pairs of equal size, keeps the verdicts
  // and matches again; under another rule, does nothing. Each pair that could not be read is
  // "not compared" and the others are compared all the same. Returns the files that could
  // not be compared, each once.
  const std::vector<ContentFailure>& CompareContents(ContentProgress& progress,
                                                     const ContentReader& reader = {});
  // The files the last content comparison could not compare, until the sides are listed again
  // or the rule no longer compares contents.
  const std::vector<ContentFailure>& ContentFailures() const { return content_failures_; }

  // The files a side shows, as the last match or swap left the count; none before the first
  // match (a listing or a mode chosen).
  std::optional<size_t> FileCount(Side side) const { return sides_[Index(side)].file_count; }

  // Exchanges everything of the two sides: specs, lists, the table's files and marks, counts.
  void Swap();

  // Marks, on rows that hold a source file.
  void ToggleMark(int row);
  void MarkAll();
  void UnmarkAll();
  // The source files of the rows shown that a rule picks; every other mark is cleared, so a
  // command run next acts on exactly those files.
  enum class MarkRule {
    kNewer,       // only in the source, or newer than its target by a pair that is not the same
    kSourceOnly,  // only in the source
    kDifferent,   // every source file whose verdict is not "same", one-sided ones too
  };
  void MarkBy(MarkRule rule);
  // Every row's source mark reversed; rows without a source file stay unmarked.
  void InvertMarks();

  const ComparisonTable& Table() const { return comparison_.Table(); }
  const EntryList& List(Side side) const { return comparison_.List(side); }
  std::optional<Side> NewerSide(int row) const { return comparison_.NewerSide(row); }
  // The side drawn (and printed) as the newer one under the rule in force (Comparison).
  std::optional<Side> HighlightedSide(int row) const { return comparison_.HighlightedSide(row); }
  // The lists and table for what reads them as one (the file commands, the listing writer).
  const Comparison& Lists() const { return comparison_; }

  void AddListener(DocumentListener* listener) { listeners_.push_back(listener); }
  void RemoveListener(DocumentListener* listener);

 private:
  static constexpr size_t Index(Side side) { return side == Side::kSource ? 0 : 1; }
  void Match();
  template <typename Notice>
  void Tell(Notice notice) {
    for (DocumentListener* listener : listeners_) notice(*listener);
  }

  // All the document holds of one side but its list, which the comparison holds.
  struct SideState {
    std::string spec;
    bool snapshot = false;
    std::optional<size_t> file_count;
    std::error_code error;
    std::string problem;
    std::string warning;
    std::string error_path;
    size_t unlisted_names = 0;
    size_t unread_folders = 0;
  };

  Comparison comparison_;
  bool folder_rows_ = false;
  MatchMode mode_ = MatchMode::kAllFiles;
  SideState sides_[2];
  std::string mask_ = "*.*";
  std::vector<ContentFailure> content_failures_;
  std::optional<Side> last_listed_;
  std::vector<DocumentListener*> listeners_;
};

}  // namespace dirtwin::core
