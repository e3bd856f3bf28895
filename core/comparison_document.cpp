/*
 * Carries the two sides from their specs to matched rows. StartReading hands copies of a side's
 * spec and choices to a task of its own, FinishReading takes the listings into the comparison on
 * the calling thread, and Match rebuilds the rows and counts before it tells the listeners. A new
 * mode, rule or set of content verdicts goes through Match as well, while a new spec takes effect
 * at the next listing. Listeners are called directly, on the thread that made the change.
 */
#include "core/comparison_document.h"

#include <algorithm>
#include <utility>

#include "base/path_parts.h"
#include "core/rule_fields.h"
#include "core/snapshot.h"
#include "platform/freed_memory.h"

namespace dirtwin::core {
namespace {

// A snapshot read for a side listed with these choices. One of a folder cannot stand for a
// tree (every file below a folder would show as one-sided), nor one of a tree for a folder.
Listing ReadSnapshotSide(const std::string& path, bool hidden, bool recursive,
                         const base::ExcludeRules* excludes) {
  Listing listing = ReadSnapshot(path, hidden);
  if (!listing.snapshot) return listing;
  // A refusal is a fresh Listing, so no file of the unfit snapshot reaches the comparison.
  auto refuse = [&listing](std::string problem) {
    Listing refused;
    refused.error = std::make_error_code(std::errc::invalid_argument);
    refused.problem = std::move(problem);
    return refused;
  };
  if (recursive && !listing.snapshot->recursive) {
    return refuse(
        "it holds one folder's files, not its subfolders: a side with subfolders needs a "
        "snapshot made with --snapshot -r");
  }
  if (!recursive && listing.snapshot->recursive) {
    return refuse(
        "it holds a whole tree: it stands for a side only when subfolders are included "
        "(--recursive, Options > Include Subfolders)");
  }
  if (hidden && !listing.snapshot->hidden) {
    listing.warning =
        "made without hidden files, so the other side's hidden files show as theirs alone";
  }
  // Before the tree's keys are made, so what is left out never holds a place among them.
  if (excludes) LeaveOutExcluded(listing, *excludes);
  if (recursive) KeyAsTree(listing);  // pairs with the other side's tree
  return listing;
}

}  // namespace

ComparisonDocument::Reading::~Reading() {
  // The futures of std::async wait for their reads: stop them first.
  for (SideRead& read : reads_) {
    // A future is no longer valid once FinishReading has taken its listing, so only untaken reads
    // are stopped. Every flag is set before the first future is destroyed and waits, so the reads
    // wind down together. In SideRead the future is declared after the control and is destroyed
    // before it: the task's raw pointer holds to the end.
    if (read.listing.valid()) read.control->cancel = true;
  }
}

bool ComparisonDocument::Reading::Done() const {
  // A wait of zero seconds only polls. To be asked before FinishReading, which takes the futures'
  // results and leaves them invalid.
  return std::all_of(reads_.begin(), reads_.end(), [](const SideRead& read) {
    return read.listing.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
}

bool ComparisonDocument::Reading::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
  // The deadline is one point in time for all sides, so waiting for two takes no longer than for
  // one.
  for (const SideRead& read : reads_) read.listing.wait_until(deadline);
  return Done();
}

bool ComparisonDocument::Reading::Reads(Side side) const {
  return std::any_of(reads_.begin(), reads_.end(),
                     [side](const SideRead& read) { return read.side == side; });
}

size_t ComparisonDocument::Reading::NamesRead(Side side) const {
  for (const SideRead& read : reads_) {
    if (read.side == side) return read.control->names_read.load();
  }
  return 0;
}

void ComparisonDocument::Reading::Cancel() {
  // Does not wait for the threads; the flag makes FinishReading drop what they bring.
  cancelled_ = true;
  for (SideRead& read : reads_) read.control->cancel = true;
}

void ComparisonDocument::SetSpec(Side side, std::string_view spec) {
  sides_[Index(side)].spec.assign(spec);
  // The rows and the list stay those of the old spec until the side is listed again.
  sides_[Index(side)].snapshot = false;
  Tell([](DocumentListener& l) { l.SidesChanged(); });
}

void ComparisonDocument::SetSnapshot(Side side, std::string_view path) {
  sides_[Index(side)].spec.assign(path);
  sides_[Index(side)].snapshot = true;
  Tell([](DocumentListener& l) { l.SidesChanged(); });
}

std::unique_ptr<ComparisonDocument::Reading> ComparisonDocument::StartReading(
    std::initializer_list<Side> sides) const {
  // The constructor is private, out of reach of std::make_unique.
  std::unique_ptr<Reading> reading(new Reading);
  // Compiled once for the sides read together.
  const std::shared_ptr<const base::ExcludeRules> excludes = CompileExcludes(Rule());
  for (Side side : sides) {
    Reading::SideRead& read = reading->reads_.emplace_back();
    read.side = side;
    // On the heap, because the next emplace_back may move this SideRead while its task already
    // uses the control.
    read.control = std::make_unique<platform::SearchControl>();
    // Everything the task needs is captured by value, so a spec or rule changed meanwhile does not
    // disturb it. The shared pointer keeps the compiled excludes until the last task is gone.
    read.listing = std::async(
        std::launch::async, [spec = Spec(side), control = read.control.get(),
                             hidden = Rule().show_hidden, recursive = Rule().recursive,
                             folders = folder_rows_, snapshot = IsSnapshot(side), excludes] {
          if (!snapshot)
            return ReadListing(spec, control, hidden, recursive, folders, excludes.get());
          return ReadSnapshotSide(spec, hidden, recursive, excludes.get());
        });
  }
  return reading;
}

// Need not wait for Done: get() blocks until its side is read, which ListSides relies on. It hands
// a listing over once, so a reading can be finished only once. A cancelled one is still waited
// for, so no read is running on return.
void ComparisonDocument::FinishReading(Reading& reading) {
  if (reading.cancelled_) {
    for (Reading::SideRead& read : reading.reads_) read.listing.wait();
    return;
  }
  content_failures_.clear();
  for (Reading::SideRead& read : reading.reads_) {
    comparison_.ClearSide(read.side);
    // What could be read of a side is listed either way; the error says what was not.
    Listing listing = read.listing.get();
    SideState& state = sides_[Index(read.side)];
    state.problem = std::move(listing.problem);
    state.warning = std::move(listing.warning);
    state.error_path = listing.error_path;
    state.unlisted_names = listing.unlisted_names;
    state.unread_folders = listing.unread_folders;
    // Comes after the other fields are taken, since it gives the listing away.
    state.error = comparison_.AddListing(read.side, std::move(listing));
    last_listed_ = read.side;
  }
  // The reading threads' names and buffers are freed by now; the rows are made next.
  platform::ReturnFreedMemory();
  Match();
}

void ComparisonDocument::ListSides(std::initializer_list<Side> sides) {
  std::unique_ptr<Reading> reading = StartReading(sides);
  FinishReading(*reading);
}

void ComparisonDocument::ClearSides() {
  comparison_.ClearSide(Side::kSource);
  comparison_.ClearSide(Side::kTarget);
  content_failures_.clear();
  last_listed_.reset();
  Tell([](DocumentListener& l) { l.RowsReset(); });
}

void ComparisonDocument::SetMode(MatchMode mode) {
  mode_ = mode;
  Match();
}

std::string ComparisonDocument::Folder(Side side) const {
  // A snapshot's spec is the path of a file; splitting it would name the folder the snapshot lies
  // in.
  if (IsSnapshot(side)) return {};
  return std::string(base::SplitSpec(Spec(side)).directory);
}

bool ComparisonDocument::SetRule(const ComparisonRule& rule) {
  // Must be worked out before the comparison takes the new rule, as Rule() is the old one only
  // until then.
  bool relist = false;
  for (const RuleField& field : RuleFields()) {
    if (field.relists && !field.same(rule, Rule())) relist = true;
  }
  comparison_.SetRule(rule);
  if (rule.by != CompareBy::kContent) content_failures_.clear();
  // Before anything was matched there are no rows to judge again, and the counts stay unsaid.
  if (sides_[0].file_count) Match();
  return relist;
}

const std::vector<ContentFailure>& ComparisonDocument::CompareContents(
    ContentProgress& progress, const ContentReader& reader) {
  content_failures_.clear();
  if (Rule().by != CompareBy::kContent) return content_failures_;
  const std::function<ContentVerdicts()> read = [this, &progress] {
    return core::CompareContents(comparison_, Folder(Side::kSource), Folder(Side::kTarget),
                                 progress);
  };
  // The reader must return only when the reading is over, and the document must not change until
  // then. The verdicts are taken in here, back on the calling thread.
  const ContentVerdicts verdicts = reader ? reader(read) : read();
  content_failures_ = TakeContents(comparison_, verdicts);
  // Pairs not compared or not read are listed as different; their verdicts say why.
  Match();
  return content_failures_;
}

void ComparisonDocument::Match() {
  comparison_.Match(mode_);
  // Counted before the notices, so a listener that asks for FileCount gets the new figures.
  sides_[0].file_count = comparison_.FileCount(Side::kSource);
  sides_[1].file_count = comparison_.FileCount(Side::kTarget);
  Tell([](DocumentListener& l) {
    l.RowsReset();
    l.SidesChanged();
  });
}

void ComparisonDocument::Swap() {
  std::swap(sides_[0], sides_[1]);
  comparison_.SwapSides();
  Tell([](DocumentListener& l) {
    l.Swapped();
    l.SidesChanged();
  });
}

void ComparisonDocument::ToggleMark(int row) {
  ComparisonTable& table = comparison_.Table();
  // A row without a source file is passed over with no notice. The row must exist: the table does
  // not check it.
  if (!table.HoldsFile(Side::kSource, row)) return;
  table.SetMarked(Side::kSource, row, !table.Marked(Side::kSource, row));
  Tell([row](DocumentListener& l) { l.MarksChanged(row); });
}

void ComparisonDocument::MarkAll() {
  comparison_.Table().MarkAll(Side::kSource);
  Tell([](DocumentListener& l) { l.MarksChanged(-1); });
}

void ComparisonDocument::UnmarkAll() {
  comparison_.Table().UnmarkAll();
  Tell([](DocumentListener& l) { l.MarksChanged(-1); });
}

void ComparisonDocument::MarkBy(MarkRule rule) {
  ComparisonTable& table = comparison_.Table();
  table.UnmarkAll();
  for (int row = 0; row < table.RowCount(); ++row) {
    const FileEntry* source = table.File(Side::kSource, row);
    if (!source) continue;
    const FileEntry* target = table.File(Side::kTarget, row);
    // A file without a target is picked under every rule. A pair of 12 and 10 bytes under the size
    // rule is picked by kDifferent whatever its times, by kNewer only if the source is newer, and
    // by kSourceOnly not at all.
    bool pick = !target;
    if (target && rule != MarkRule::kSourceOnly) {
      // Under a rule that finds the pair the same, a newer time alone is no reason to copy.
      pick = !comparison_.Verdict(*source, *target).same &&
             (rule == MarkRule::kDifferent || table.NewerSide(row) == Side::kSource);
    }
    if (pick) table.SetMarked(Side::kSource, row, true);
  }
  Tell([](DocumentListener& l) { l.MarksChanged(-1); });
}

void ComparisonDocument::InvertMarks() {
  ComparisonTable& table = comparison_.Table();
  for (int row = 0; row < table.RowCount(); ++row) {
    // The mark bit could be set on a cell without a file too, hence the check.
    if (table.HoldsFile(Side::kSource, row)) {
      table.SetMarked(Side::kSource, row, !table.Marked(Side::kSource, row));
    }
  }
  Tell([](DocumentListener& l) { l.MarksChanged(-1); });
}

void ComparisonDocument::RemoveListener(DocumentListener* listener) {
  // Not to be called from within a notice: Tell is walking this vector then, and erasing would
  // invalidate its iterators.
  std::erase(listeners_, listener);
}

}  // namespace dirtwin::core
