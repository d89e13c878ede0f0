#include "batch/batch_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/asian_segments.h"
#include "app/error.h"
#include "batch/memory_budget.h"
#include "count/batch_counter.h"
#include "summary/dbf_file.h"
#include "summary/summary_record.h"
#include "text/charset.h"
#include "text/text_utils.h"

namespace quillet {

std::string FolderLabel(std::string_view folderPath) {
    std::string label = RightStr(folderPath, 30);
    // Folder paths end in "/"; when that closing one is the only "/" left, cutting at it would
    // leave an empty label, so the 30 characters stand as they are.
    std::size_t slash = label.find('/');
    if (slash != std::string::npos && slash + 1 < label.size())
        label.erase(0, slash + 1);
    return label;
}

std::string UnreadableFolderLabel(std::string_view folderPath) {
    std::string_view name = folderPath;
    while (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    name.remove_prefix(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    return std::string(name) + "/ \u00A1Error: Cannot open folder";
}

namespace {

// The room a file is first read into: most web pages fit, so most files take one read.
constexpr std::size_t kFirstRead = 64 * 1024;

// The most room a run keeps for its next file: the memory a very large file took is given back,
// rather than held by its thread until the run ends.
constexpr std::size_t kKeptRoom = 4 * 1024 * 1024;

// Memory that files are read into, kept from one file to the next. It starts on a page: the
// system copies a file into it from its cache, page by page, and on some processors that copy
// runs at a third of its speed when the two addresses lie a few bytes apart within their pages,
// as they do for memory an allocator gives with a small header in front of it.
class ReadBuffer {
  public:
    char* Data() { return data_.get(); }
    std::size_t Size() const { return size_; }
    // Makes the room at least size bytes, keeping the first kept bytes.
    void Grow(std::size_t size, std::size_t kept) {
        constexpr std::size_t kPage = 4096;
        size = (size + kPage - 1) / kPage * kPage;
        std::unique_ptr<char, Free> grown(static_cast<char*>(std::aligned_alloc(kPage, size)));
        if (!grown)
            throw std::bad_alloc();
        std::copy_n(data_.get(), std::min(kept, size_), grown.get());
        data_ = std::move(grown);
        size_ = size;
    }
    void Release() {
        data_.reset();
        size_ = 0;
    }

  private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
};

// What became of reading or counting a file.
enum class FileStatus { kCounted, kUnreadable, kNoMemory };

// A file's share of the run's memory budget, given back when the file is done with.
class HeldShare {
  public:
    explicit HeldShare(MemoryBudget* budget) : budget_(budget) {}
    HeldShare(const HeldShare&) = delete;
    HeldShare& operator=(const HeldShare&) = delete;
    ~HeldShare() {
        if (budget_ && held_ > 0)
            budget_->Give(held_);
    }
    // Takes the share for counting a file of size bytes; false when it cannot be held.
    bool Take(std::uintmax_t size) { return !budget_ || budget_->Take(size, held_); }

  private:
    MemoryBudget* budget_;
    std::uint64_t held_ = 0;
};

// Reads the whole file at path into the front of buffer and gives its length, with plain reads
// into memory that is kept from one file to the next, which spares the stream buffers, the copy
// a string stream makes and an allocation per file. The file is one the scan found to be a
// regular file, and a read of a regular file that gives fewer bytes than asked for has met its
// end; so a file that fits in the room is read with one read, without a stat call for its size
// or a read that would only confirm the end. A file that fills the room is asked its size, takes
// the share of memory that counting it needs (waiting for it, or refused when it cannot be
// held), and the room is made that large at once. A file that grows while it is read is still
// read to its end.
FileStatus ReadWholeFile(const char* path, ReadBuffer& buffer, std::size_t& length,
                         HeldShare& share) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FileStatus::kUnreadable;
    if (buffer.Size() < kFirstRead)
        buffer.Grow(kFirstRead, 0);
    std::size_t filled = 0;
    bool sized = false;
    FileStatus status = FileStatus::kCounted;
    for (;;) {
        if (filled == buffer.Size()) {
            struct stat info {};
            std::size_t size = 0;
            if (!sized && ::fstat(fd, &info) == 0 && info.st_size > 0) {
                size = static_cast<std::size_t>(info.st_size);
                if (!share.Take(size)) {
                    status = FileStatus::kNoMemory;
                    break;
                }
            }
            sized = true;
            // One byte more than the file holds, so that its end is seen without another read.
            buffer.Grow(size >= filled ? size + 1 : buffer.Size() * 2, filled);
        }
        const std::size_t wanted = buffer.Size() - filled;
        const ssize_t got = ::read(fd, buffer.Data() + filled, wanted);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            status = FileStatus::kUnreadable;
            break;
        }
        filled += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < wanted)
            break;
    }
    ::close(fd);
    length = filled;
    return status;
}

// Counts one file's text by the run's rules, handing every counted text to sink, if there is
// one, for the analysis. The as-written rule takes the road that counts no Asian-script
// characters, so that a run without a rule is counted as it always was.
void CountText(std::string_view text, bool txt, const DelimiterSet& delimiters, bool entities,
               RuleSet rules, AsianRule asian, const CountedTextSink* sink, CountResult& counts,
               AsianCounts& asianChars) {
    if (asian == AsianRule::kAsWritten) {
        if (sink)
            CountFileForBatch(text, txt, delimiters, entities, counts, *sink, rules);
        else
            CountFileForBatch(text, txt, delimiters, entities, counts, rules);
        return;
    }
    BatchCountOptions how;
    how.entities = entities;
    how.asian = asian;
    how.rules = rules;
    CountFileForBatch(text, txt, delimiters, how, counts, asianChars, sink);
}

// Counts the file at path by the batch rules, read into buffer, with its share of budget (none
// without one). Memory that runs out while the file is counted ends the file, not the run.
FileStatus CountFileAt(const char* path, ReadBuffer& buffer, MemoryBudget* budget,
                       const DelimiterSet& delimiters, bool entities, RuleSet rules,
                       AsianRule asian, CountResult& counts, AsianCounts& asianChars,
                       const CountedTextSink* sink = nullptr) {
    HeldShare share(budget);
    try {
        std::size_t length = 0;
        const FileStatus read = ReadWholeFile(path, buffer, length, share);
        if (read != FileStatus::kCounted)
            return read;
        const bool txt = EndsWithIgnoreCase(path, ".txt");
        // Well-formed UTF-8 without a byte order mark decodes to itself, so such a file (the
        // usual case) is counted from the bytes read, without the copy decoding would make. The
        // marks are tested first, as decoding does, since a UTF-8 mark is itself well-formed
        // UTF-8.
        const std::string_view view(buffer.Data(), length);
        const bool hasMark = view.starts_with("\xEF\xBB\xBF") || view.starts_with("\xFF\xFE") ||
                             view.starts_with("\xFE\xFF");
        if (!hasMark && IsValidUtf8(view)) {
            CountText(view, txt, delimiters, entities, rules, asian, sink, counts, asianChars);
            return FileStatus::kCounted;
        }
        const DecodedDocument doc = DecodeDocument(view);
        // The file's own bytes are not needed once decoded; a large file's are let go before
        // it is counted, so that it is not held three times, undecoded, decoded and prepared.
        if (buffer.Size() > kKeptRoom)
            buffer.Release();
        CountText(doc.text, txt, delimiters, entities, rules, asian, sink, counts, asianChars);
        return FileStatus::kCounted;
    } catch (const std::bad_alloc&) {
        buffer.Release();
        counts = CountResult{};
        asianChars = AsianCounts{};
        return FileStatus::kNoMemory;
    }
}

}  // namespace

bool CountBatchFile(const std::string& path, const DelimiterSet& delimiters, bool entities,
                    CountResult& counts, RuleSet rules) {
    ReadBuffer buffer;
    AsianCounts asianChars;
    return CountFileAt(path.c_str(), buffer, nullptr, delimiters, entities, rules,
                       AsianRule::kAsWritten, counts, asianChars) == FileStatus::kCounted;
}

namespace {

// What the counting of one file gives the run: its counts, lines included, or that it could not
// be read. It is kept small, since a parallel run holds one for every file: the loop that writes
// the rows makes the row's cells from it, and a record is kept beside it only when the run's
// working file writes records.
struct FileOutcome {
    CountResult counts;
    AsianCounts asianChars;  // left at 0 by the as-written rule
    bool ok = false;
    bool noMemory = false;  // not counted for want of memory
    // In a run with the analysis, the file's segments, kept in the budget (keptBytes) until the
    // loop has handed them on.
    std::unique_ptr<FileSegments> segments;
    std::uint64_t keptBytes = 0;
};

// The memory that a file's segments hold.
std::uint64_t SegmentBytes(const FileSegments& s) {
    return s.keys.capacity() + s.segments.capacity() * sizeof(Segment);
}

// The segments of the files a run has banded, kept for the files counted after them: a file's
// segments are written into memory that an earlier file's took already, rather than into a new
// string and list that grow, copying what they hold, from nothing for every file, each growth in
// memory the system must first clear. Only a few are kept, each no larger than the room a run
// keeps for reading its next file. Safe to use from several threads.
class SegmentsPool {
  public:
    // Segments to fill, empty.
    std::unique_ptr<FileSegments> Take() {
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                std::unique_ptr<FileSegments> s = std::move(spare_.back());
                spare_.pop_back();
                return s;
            }
        }
        return std::make_unique<FileSegments>();
    }
    // Segments that the run is done with.
    void Give(std::unique_ptr<FileSegments> s) {
        if (!s || SegmentBytes(*s) > kKeptRoom)
            return;
        s->Clear();
        std::lock_guard lock(mutex_);
        if (spare_.size() < kMost)
            spare_.push_back(std::move(s));
    }

  private:
    static constexpr std::size_t kMost = 4;
    std::mutex mutex_;
    std::vector<std::unique_ptr<FileSegments>> spare_;
};

// A segmenter for one counting thread of a run with the analysis; none without.
std::unique_ptr<Segmenter> MakeSegmenter(const DelimiterSet& delimiters,
                                         const BatchOptions& options) {
    if (!options.analysis)
        return nullptr;
    return std::make_unique<Segmenter>(delimiters, SegmentWordCounter(delimiters, options.asian));
}

// Counts the file at path for a run, read into buffer with its share of budget, and finishes its
// lines. With a segmenter, the file's segments are kept in the outcome and in the budget.
FileOutcome CountForRun(const char* path, ReadBuffer& buffer, MemoryBudget& budget,
                        const DelimiterSet& delimiters, bool entities, RuleSet rules,
                        AsianRule asian, std::int64_t perLine, Segmenter* segmenter = nullptr,
                        SegmentsPool* pool = nullptr) {
    FileOutcome o;
    FileStatus status = FileStatus::kCounted;
    if (segmenter) {
        try {
            o.segments = pool ? pool->Take() : std::make_unique<FileSegments>();
            const CountedTextSink sink = SegmentInto(*segmenter, *o.segments, asian);
            status = CountFileAt(path, buffer, &budget, delimiters, entities, rules, asian,
                                 o.counts, o.asianChars, &sink);
            if (status == FileStatus::kCounted)
                FinishSegmentWords(*o.segments, delimiters, asian);
        } catch (const std::bad_alloc&) {
            // The segments ran out of memory after the count: the file is refused whole.
            o.counts = CountResult{};
            status = FileStatus::kNoMemory;
        }
        if (status != FileStatus::kCounted) {
            if (pool)
                pool->Give(std::move(o.segments));
            o.segments.reset();
        } else {
            o.keptBytes = SegmentBytes(*o.segments);
            budget.Keep(o.keptBytes);
        }
    } else {
        status = CountFileAt(path, buffer, &budget, delimiters, entities, rules, asian, o.counts,
                             o.asianChars);
    }
    o.ok = status == FileStatus::kCounted;
    o.noMemory = status == FileStatus::kNoMemory;
    if (buffer.Size() > kKeptRoom)
        buffer.Release();
    if (o.ok) {
        o.counts.linesWithSpaces = LinesFor(o.counts.charsWithSpaces, perLine);
        o.counts.linesWithoutSpaces = LinesFor(o.counts.charsWithoutSpaces, perLine);
    }
    return o;
}

// Items kept in blocks of a fixed number, so that an item stays where it is as the list grows,
// and a long list makes one allocation per block rather than one per item.
template <typename T>
class Blocks {
  public:
    T& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
    // Makes room for one item more.
    void Grow() {
        if (size_ % kBlock == 0)
            blocks_.push_back(std::make_unique<T[]>(kBlock));
        ++size_;
    }

  private:
    static constexpr std::size_t kBlock = 256;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

// The full paths of the files a run lists, each ending in a NUL, written one after another into
// blocks that never move: a counting thread reads its file's path where the scan wrote it, and
// ten thousand files cost a few allocations rather than a string each.
class PathStore {
  public:
    const char* Add(std::string_view folder, std::string_view name) {
        const std::size_t length = folder.size() + name.size() + 1;
        if (blocks_.empty() || free_ < length) {
            const std::size_t size = std::max(kBlockSize, length);
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            next_ = blocks_.back().get();
            free_ = size;
        }
        char* path = next_;
        std::copy(folder.begin(), folder.end(), path);
        std::copy(name.begin(), name.end(), path + folder.size());
        path[length - 1] = '\0';
        next_ += length;
        free_ -= length;
        return path;
    }

  private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t free_ = 0;
};

// Counts the files of a run ahead of the loop that writes their rows, on several threads. The
// files are added as the scan lists them, so counting starts while the scan still reads the
// folders; the loop then takes the outcomes strictly in run order, so rows and records come
// out as in a run on one thread. The loop's own thread is one of the jobs: while the file it
// must write next is still being counted, it counts a file that no thread has taken yet, so
// jobs files are counted at once by jobs threads and no core is shared by two of them.
class ParallelCounter {
  public:
    // With records, each file's summary record is encoded on the thread that counts it.
    ParallelCounter(const DelimiterSet& delimiters, const BatchOptions& options,
                    std::int64_t perLine, unsigned jobs, bool records, MemoryBudget& budget,
                    SegmentsPool& pool)
        : delimiters_(delimiters),
          options_(options),
          perLine_(perLine),
          records_(records),
          budget_(budget),
          pool_(pool) {
        for (unsigned j = 1; j < jobs; ++j) {
            try {
                workers_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                // Under a limit of memory a thread may not be had; the run goes on with the
                // threads it has, the loop's own among them.
                break;
            }
        }
    }
    ~ParallelCounter() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        more_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

    // A file the scan listed; its position in the scan is the number of files added before it.
    // The files wait on the scan's side until Release hands them to the counting threads, once
    // per folder: taking the lock and waking a thread for every file would make the scan wait
    // for the threads that take files, and cost it a system call per file while they wait.
    void Add(const ScanEntry& entry) { pending_.push_back(paths_.Add(entry.folder, entry.name)); }
    // Hands the files added so far to the counting threads.
    void Release() {
        if (pending_.empty())
            return;
        {
            std::lock_guard lock(mutex_);
            for (const char* path : pending_) {
                listed_.push_back(path);
                outcomes_.Grow();
                if (records_)
                    recordBlocks_.Grow();
            }
        }
        pending_.clear();
        more_.notify_all();
    }
    // The scan is over: no file is added any more.
    void Close() {
        Release();
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        more_.notify_all();
    }

    // The outcome of the file at position scanIndex of the scan, once it is counted. Called
    // only after Close, when the slots no longer move or grow, so the slot is found without the
    // lock; the wait is on the slot's own flag, which the thread that counts the file sets, so
    // the threads never wake the loop for files it is not waiting for.
    FileOutcome Take(std::size_t scanIndex) {
        Slot& slot = outcomes_[scanIndex];
        while (!slot.done.load(std::memory_order_acquire)) {
            if (!CountNext(false, delimiters_, options_, buffer_, segmenter_.get()))
                slot.done.wait(false, std::memory_order_acquire);
        }
        return std::move(slot.outcome);
    }
    // The summary record of a file Take gave; empty when the run encodes no records.
    std::string_view Record(std::size_t scanIndex) {
        if (!records_)
            return {};
        const EncodedRecord& record = recordBlocks_[scanIndex];
        return {record.bytes.data(), record.length};
    }

  private:
    struct Slot {
        FileOutcome outcome;
        std::atomic<bool> done{false};
    };
    struct EncodedRecord {
        std::array<char, kSummaryRecordLength> bytes;
        std::size_t length;
    };

    void Work() {
        // Each thread reads its own copies of the delimiters and options. Read through the
        // references, they share cache lines with the sums the writing loop updates for every
        // file, and each of those writes would take the lines away from every counting thread.
        const DelimiterSet delimiters = delimiters_;
        const BatchOptions options = options_;
        ReadBuffer buffer;
        // A segmenter holds an ICU iterator, which no two threads may share. A thread that
        // cannot have one counts nothing, rather than files without their segments: the other
        // threads and the loop count its share.
        std::unique_ptr<Segmenter> segmenter;
        try {
            segmenter = MakeSegmenter(delimiters, options);
        } catch (const std::bad_alloc&) {
            return;
        }
        while (CountNext(true, delimiters, options, buffer, segmenter.get())) {
        }
    }

    // Takes the next file that no thread has taken and counts it, read into the calling thread's
    // buffer. With wait, waits for the scan to list one while it goes on; false when the run
    // stops or no file is left.
    bool CountNext(bool wait, const DelimiterSet& delimiters, const BatchOptions& options,
                   ReadBuffer& buffer, Segmenter* segmenter) {
        const char* path = nullptr;
        Slot* slot = nullptr;
        EncodedRecord* record = nullptr;
        {
            std::unique_lock lock(mutex_);
            if (wait)
                more_.wait(lock, [&] { return stop_ || closed_ || next_ < listed_.size(); });
            if (stop_ || next_ >= listed_.size())
                return false;
            const std::size_t i = next_++;
            // Found while the lock is held, since the lists may grow meanwhile; the path, the
            // slot and the record themselves stay where they are.
            path = listed_[i];
            slot = &outcomes_[i];
            if (records_)
                record = &recordBlocks_[i];
        }
        slot->outcome = CountForRun(path, buffer, budget_, delimiters, options.entities,
                                    options.rules, options.asian, perLine_, segmenter, &pool_);
        if (record && slot->outcome.ok) {
            const std::string bytes =
                EncodeSummaryRecord({path, slot->outcome.counts, options.delimiters, options.date});
            record->length = std::min(bytes.size(), record->bytes.size());
            std::copy_n(bytes.data(), record->length, record->bytes.data());
        }
        slot->done.store(true, std::memory_order_release);
        slot->done.notify_one();
        return true;
    }

    const DelimiterSet& delimiters_;
    const BatchOptions& options_;
    const std::int64_t perLine_;
    const bool records_;
    MemoryBudget& budget_;
    SegmentsPool& pool_;
    PathStore paths_;    // the scan's alone
    ReadBuffer buffer_;  // the writing loop's, for the files it counts
    std::unique_ptr<Segmenter> segmenter_ = MakeSegmenter(delimiters_, options_);  // the loop's
    std::vector<const char*> pending_;  // the scan's alone
    // All guarded by mutex_ until Close. A slot's outcome and record belong to the thread that
    // counts its file until done is set.
    std::vector<const char*> listed_;
    Blocks<Slot> outcomes_;
    Blocks<EncodedRecord> recordBlocks_;
    std::size_t next_ = 0;
    bool closed_ = false;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable more_;
    std::vector<std::thread> workers_;
};

// Writes the ten counts into columns 1 to 10 of row.
void WriteCounts(SummaryTable& table, std::size_t row, const CountResult& counts) {
    const auto values = counts.Columns();
    for (std::size_t c = 0; c < values.size(); ++c) {
        table.SetCell(c + 1, row, std::to_string(values[c]));
    }
}

// Checks the values of options that the run needs before anything is appended to the table,
// and gives the characters per line.
std::int64_t CheckedCharsPerLine(const BatchOptions& options) {
    if (!options.kinds.Any()) {
        throw Error("Please, select first one or more file extensions.");
    }
    const std::int64_t perLine = ParseCharsPerLine(options.charsPerLine);
    BudgetAmounts(CountResult{}, options.prices, options.decimalSeparator);
    return perLine;
}

// The scan's reports as the status panels show them.
ScanProgress ProgressShown(const BatchCallbacks& cb, const std::function<void()>& breathe) {
    ScanProgress progress;
    progress.entered = [&cb](std::string_view folder, std::uintmax_t bytes, std::size_t files) {
        if (cb.panel2)
            cb.panel2("Searching: " + std::string(folder));
        if (cb.panel3) {
            cb.panel3(std::to_string(files) + " files. " + std::to_string(bytes) + " bytes.");
        }
    };
    progress.breathe = breathe;
    // The sizes of the files are shown in the status panels only; without them the scan need
    // not ask each file its size.
    progress.sizes = static_cast<bool>(cb.panel2) || static_cast<bool>(cb.panel3);
    return progress;
}

// Shows the files and bytes the scan found; a folder that could not be read is no file.
void ShowListed(const BatchCallbacks& cb, const std::vector<ScanEntry>& entries) {
    if (!cb.panel3)
        return;
    std::uintmax_t bytes = 0;
    std::size_t files = 0;
    for (const ScanEntry& e : entries) {
        bytes += e.size;
        files += e.folderError == 0 ? 1 : 0;
    }
    cb.panel3(std::to_string(files) + " files. " + std::to_string(bytes) + " bytes.");
}

// Shows the file the run takes next.
void ShowFile(const BatchCallbacks& cb, const ScanEntry& entry) {
    if (cb.panel2 && entry.folderError == 0) {
        cb.panel2("Procesing file: " + entry.name + "  " + std::to_string(entry.size) + " bytes.");
    }
    if (cb.statusLine)
        cb.statusLine("Current dir: " + entry.folder);
}

// Shows the end of the run and its status.
void ShowFinished(const BatchCallbacks& cb, const BatchOutcome& outcome) {
    if (cb.gauge)
        cb.gauge(0);
    if (cb.panel2)
        cb.panel2("Finished");
    if (cb.panel3)
        cb.panel3(outcome.status);
}

// The rows of a run and the sums behind them, the records of its working file and the reports
// of its files, made in run order: the row of the chosen folder opens the run, a folder row
// opens each folder after it and a SUBTOTAL row closes each, every file has a row of its counts
// (and a record) or of its error, and the TOTALS and BUDGET rows end the run. Every error row
// counts one error of the outcome.
class RunRows {
  public:
    RunRows(SummaryTable& table, SummaryWorkingFile& workingFile, const BatchCallbacks& cb,
            BatchOutcome& outcome)
        : table_(table), workingFile_(workingFile), cb_(cb), outcome_(outcome) {}

    void OpenRun(const std::string& folder) {
        table_.SetCell(0, table_.AppendRow(), "Folder " + folder);
    }
    // Closes the folder before with its subtotal and opens folder.
    void OpenFolder(const std::string& folder) {
        CloseFolder();
        table_.SetCell(0, table_.AppendRow(), "Folder: " + FolderLabel(folder));
        folderSums_ = CountResult{};
    }
    void CloseFolder() {
        const std::size_t row = table_.AppendRow();
        table_.SetCell(0, row, "SUBTOTAL");
        WriteCounts(table_, row, folderSums_);
    }
    void UnreadableFolder(const ScanEntry& entry) {
        table_.SetCell(0, table_.AppendRow(), UnreadableFolderLabel(entry.folder));
        ++outcome_.errors;
        if (cb_.folderFailed)
            cb_.folderFailed(entry.folder, entry.folderError);
    }
    void FileFailed(const ScanEntry& entry, const std::string& path, bool noMemory) {
        table_.SetCell(
            0, table_.AppendRow(),
            entry.name + " \u00A1Error: " + (noMemory ? kNoMemoryText : "Cannot open file"));
        ++outcome_.errors;
        if (noMemory && cb_.noMemory)
            cb_.noMemory(path);
        else if (cb_.failed)
            cb_.failed(path);
    }
    // The file's row and its record, encoded already (empty when the working file writes
    // none).
    void FileCounted(const ScanEntry& entry, const std::string& path, const CountResult& counts,
                     std::string_view record) {
        folderSums_ += counts;
        totals_ += counts;
        const std::size_t row = table_.AppendRow();
        table_.SetCell(0, row, LeftStr(entry.name, 50));
        WriteCounts(table_, row, counts);
        workingFile_.AppendEncodedRecord(record);
        if (cb_.counted)
            cb_.counted(path, counts);
    }
    // The TOTALS row of the files taken, the BUDGET row of their prices and the record of the
    // totals.
    void EndRun(const BatchOptions& options) {
        std::size_t row = table_.AppendRow();
        table_.SetCell(0, row, "TOTALS " + std::to_string(outcome_.files) + " files processed");
        WriteCounts(table_, row, totals_);
        row = table_.AppendRow();
        table_.SetCell(0, row, "BUDGET in " + options.currency);
        const auto amounts = BudgetAmounts(totals_, options.prices, options.decimalSeparator);
        for (std::size_t c = 0; c < amounts.size(); ++c)
            table_.SetCell(c + 1, row, amounts[c]);
        workingFile_.AppendSummaryRecord({"TOTALS", totals_, options.delimiters, options.date});
    }

  private:
    SummaryTable& table_;
    SummaryWorkingFile& workingFile_;
    const BatchCallbacks& cb_;
    BatchOutcome& outcome_;
    CountResult folderSums_;
    CountResult totals_;
};

// Whether the user asked the run to stop; tells the user that it stops.
bool AbortRequested(const BatchCallbacks& cb) {
    if (!cb.abortRequested || !cb.abortRequested())
        return false;
    if (cb.message)
        cb.message("\u00A1\u00A1\u00A1PROCESS ABORTED!!!");
    return true;
}

}  // namespace

BatchOutcome RunBatch(SummaryTable& table, SummaryWorkingFile& workingFile,
                      const BatchOptions& options, const BatchCallbacks& cb) {
    const std::int64_t perLine = CheckedCharsPerLine(options);
    const std::function<void()> breathe = [&] {
        if (cb.breathe)
            cb.breathe();
    };
    std::string current = options.folder;
    if (current.empty() || current.back() != '/')
        current += '/';

    const std::string delimiterText = BuildDelimiterSet(options.delimiters);
    const DelimiterSet delimiters(delimiterText);
    table.pintar(options.stamp.date, options.stamp.time,
                 StampDelimiters(delimiterText, options.asian), options.rules);

    ScanProgress progress = ProgressShown(cb, breathe);
    // A working file that only counts its records is given none, so none is encoded.
    const bool records = workingFile.WritesRecords();
    // The files counted at once share one budget of memory.
    MemoryBudget budget(options.memoryBudget);
    SegmentsPool pool;
    std::unique_ptr<ParallelCounter> parallel;
    const unsigned jobs = std::min(options.jobs, JobsWithinLimits());
    if (jobs > 1) {
        parallel = std::make_unique<ParallelCounter>(delimiters, options, perLine, jobs, records,
                                                     budget, pool);
        progress.listed = [&](const ScanEntry& entry) { parallel->Add(entry); };
        progress.folderListed = [&] { parallel->Release(); };
    }
    // The scan returns its files in run order; the counting threads keep each one's outcome
    // under its position in the scan.
    std::vector<std::size_t> scanIndex;
    const std::vector<ScanEntry> entries =
        ScanFolder(current, ScannerMask(options.kinds), options.includeSubfolders, progress,
                   parallel ? &scanIndex : nullptr);
    if (parallel)
        parallel->Close();
    ShowListed(cb, entries);

    BatchOutcome outcome;
    RunRows rows(table, workingFile, cb, outcome);
    rows.OpenRun(current);
    ReadBuffer buffer;  // what a run on one thread reads its files into
    const std::unique_ptr<Segmenter> segmenter =
        parallel ? nullptr : MakeSegmenter(delimiters, options);
    const std::size_t n = entries.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ScanEntry& entry = entries[i];
        if (cb.gauge)
            cb.gauge(static_cast<int>((i + 1) * 100 / n));
        table.SetPaintingSuspended(true);
        breathe();
        if (AbortRequested(cb)) {
            table.SetPaintingSuspended(false);
            outcome.aborted = true;
            break;
        }
        breathe();
        // A folder that could not be read is no file; it counts as an error alone.
        const bool unreadableFolder = entry.folderError != 0;
        if (!unreadableFolder)
            ++outcome.files;
        if (entry.folder != current) {
            current = entry.folder;
            rows.OpenFolder(current);
        }
        ShowFile(cb, entry);
        breathe();

        const std::string path = entry.folder + entry.name;
        FileOutcome file =
            parallel ? parallel->Take(scanIndex[i])
            : unreadableFolder
                ? FileOutcome{}
                : CountForRun(path.c_str(), buffer, budget, delimiters, options.entities,
                              options.rules, options.asian, perLine, segmenter.get(), &pool);
        if (unreadableFolder) {
            rows.UnreadableFolder(entry);
            continue;
        }
        if (!file.ok) {
            rows.FileFailed(entry, path, file.noMemory);
            continue;
        }
        // The segments go to the analysis before the file's row reports the counts, and their
        // memory is kept at once for the files after it.
        if (file.segments) {
            if (cb.segmented)
                cb.segmented(path, *file.segments);
            pool.Give(std::move(file.segments));
            budget.Unkeep(file.keptBytes);
        }
        // A parallel run's records are encoded by the threads that count the files.
        const std::string encoded =
            !parallel && records
                ? EncodeSummaryRecord({path, file.counts, options.delimiters, options.date})
                : std::string();
        if (cb.asianCounted)
            cb.asianCounted(path, file.asianChars);
        rows.FileCounted(entry, path, file.counts,
                         parallel ? parallel->Record(scanIndex[i]) : std::string_view(encoded));
    }
    parallel.reset();

    rows.CloseFolder();
    table.SetPaintingSuspended(false);
    rows.EndRun(options);

    outcome.status = outcome.errors == 0 ? std::string("Status: OK")
                                         : "Status: " + std::to_string(outcome.errors) + " errors.";
    ShowFinished(cb, outcome);
    return outcome;
}

}  // namespace quillet
