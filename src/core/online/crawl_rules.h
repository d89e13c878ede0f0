#pragma once

// The rules by which the site mapper grows its tree of pages and stores each page on disk. A
// page's links are read in one forward scan, then each href value and each src value goes
// through the same fixed steps to become a page address or to be skipped; the addresses become
// nodes of a CrawlTree, whose display order is the order of fetching. Nothing here touches the
// network, a window or the disk.
//
// Addresses are written without a scheme ("host/docs/a.htm"). The start address, as the user
// typed it, stands for the site's folder (SiteFolder): every page stored lies below the chosen
// folder at the path that follows the site's folder in its own address.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillet {

// Image indexes of the nodes of the site tree.
inline constexpr int kCrawlImageStart = 0;
inline constexpr int kCrawlImageFound = 1;
inline constexpr int kCrawlImageFetched = 4;
inline constexpr int kCrawlImageFailed = 5;

// Appended, with the reason, to the text of a node whose fetch failed.
inline constexpr std::string_view kCrawlErrorSuffix = " ,Error: ";

// ---- Reading links -------------------------------------------------------------------------

// The raw href and src values of a page, as views into its text, each list in document order.
struct LinkValues {
    std::vector<std::string_view> href;
    std::vector<std::string_view> src;
};

// Finds every href=" and every src=" (letters in any case, anywhere in the text) in one forward
// pass. A value runs from behind the opening quote to the next double quote; a value without a
// closing quote is skipped. The two kinds are searched independently of each other, so that a
// src=" inside an href value is found as well, and the search for the next value of a kind
// resumes at the closing quote of the last one.
LinkValues FindLinkValues(std::string_view text);

enum class LinkKind { Href, Src };

// True when the text from the last "." of v to its end is exactly ".htm", ".html", ".asp" or
// ".shtml" (case counts). So a link with a query, or to a picture, is not a page.
bool HasPageExtension(std::string_view v);

// The folder of the site that a start address stands for. A start address whose last segment
// names a document (a name with an extension, as in "host/tutorial/index.html", or any address
// with a query) stands for the folder that holds it ("host/tutorial"); any other start address
// ("host", "host/docs", "host/docs/") is that folder itself.
std::string SiteFolder(std::string_view startAddress);

// The base against which the links of a page are read: for the start page the site's folder
// (SiteFolder of its address); for any other page its address without the query and without
// its last segment.
std::string LinkBase(std::string_view pageAddress, bool isStartPage);

// The address that one link value leads to, or "" when the value is not followed. S is the
// site's folder (SiteFolder of startAddress). The steps, in this order: spaces around v are
// dropped; a same-site absolute link ("http://" + S without a final "/", followed by "/", "?",
// "#" or the end) loses that prefix; the first four characters are kept aside as the head; a src
// value is turned to lower case; everything from the first "#" is cut; v must pass
// HasPageExtension; a head of exactly "http" (another site) and any other scheme ("file:",
// "mailto:", "javascript:") are skipped; a src value loses one leading "/"; a v starting with
// "/" is read from S, any other from base; runs of "/" become one; and the "." and ".." segments
// of the path are resolved (RFC 3986), never climbing above the host, so that no link can make
// ever longer addresses of one page.
std::string ResolveLink(std::string_view value, LinkKind kind, std::string_view startAddress,
                        std::string_view base);

// ---- Local paths ---------------------------------------------------------------------------

// The local path of a node address: the site's folder (SiteFolder of the start address) at its
// front becomes the chosen folder, every "/" becomes the path separator, runs of separators
// count as one, and the query is cut. The site's folder itself gives the chosen folder. An
// address that does not continue the site's folder (after it comes "/" or nothing) gives "": it
// has no place below the folder. The result is not yet checked; ResolveBelowRoot does that.
std::string LocalPath(std::string_view address, std::string_view startAddress,
                      std::string_view folder);

// The folder a page is stored in: the directory part of its local path, ending with a
// separator; for the start node, the chosen folder itself. "" when LocalPath is "".
std::string PageFolder(std::string_view address, std::string_view startAddress,
                       std::string_view folder);

// The file a page is stored in: its folder followed by the document name the fetch reported.
std::string PageFile(std::string_view pageFolder, std::string_view documentName);

// True when documentName has an extension (a "." after its first character).
bool HasExtension(std::string_view documentName);

// The name under which the start page is kept: a name without extension gains ".htm", so that
// the page opens as a web document; any other name stays.
std::string StartPageName(std::string_view documentName);

// Why a local path was refused.
enum class CrawlPathError {
    None,
    OutsideFolder,  // not below the chosen folder once "." and ".." are resolved
    BadCharacter,   // a NUL, another control character or a backslash in a name
    NameTooLong,    // one name longer than 255 bytes
    PathTooLong,    // the whole path longer than 4095 bytes
    NoFileName,     // a file was asked for but only the folder is left
};

// The program's text for an error, used as the reason of a failed node.
std::string_view CrawlPathErrorText(CrawlPathError error);

// A resolved local path, or why there is none.
struct CrawlPath {
    std::string path;
    CrawlPathError error = CrawlPathError::None;
    bool ok() const { return error == CrawlPathError::None; }
};

// The path below root that path stands for. path must begin with root (a "/" is added to root
// when it does not end with one); the rest is split at "/", empty names and "." are dropped, and
// ".." goes up one name but never above root. The result is root followed by the remaining
// names joined by "/" (and a final "/" when a folder is asked for), with no "." or ".." left in
// it, so the system never resolves dots itself. Percent signs are taken as they stand: nothing
// is decoded, so "%2e%2e%2f" is an ordinary name. A backslash is refused rather than taken as a
// letter, so that no name means one thing here and another on a system that separates with it.
// Fails on control characters and backslashes, names longer than 255 bytes, a result longer
// than 4095 bytes, or a path not below root; with wantFile, also when nothing but root is left.
// Symbolic links already on the disk are not looked at.
CrawlPath ResolveBelowRoot(std::string_view root, std::string_view path, bool wantFile);

// The checked file of a fetched page: PageFile of its PageFolder and the document name, resolved
// below the chosen folder. The document name must be one plain name (no separator, not "." or
// "..").
CrawlPath ResolvePageFile(std::string_view address, std::string_view startAddress,
                          std::string_view folder, std::string_view documentName);

// The checked file that opening a node other than the root reads: the file its fetch stores,
// with the document name taken from the node's address, so that opening reads what storing
// wrote (a fetch that was redirected to another name is the exception).
CrawlPath ResolveNodeFile(std::string_view address, std::string_view startAddress,
                          std::string_view folder);

// ---- The site tree -------------------------------------------------------------------------

// One page of the site tree.
struct CrawlNode {
    // The address the page is fetched from; it never changes.
    std::string address;
    // What the tree shows: the address, and after a failed fetch the error suffix and reason.
    std::string text;
    int image = kCrawlImageFound;
    // The id (index in creation order) of the page the link was found on; the root has none.
    std::size_t parent = kNoParent;
    // Whether the page's links have been read.
    bool analysed = false;

    static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
};

// The site tree and the crawl's position in it. Nodes are kept in creation order (their id);
// each new node is the last child of the page being analysed, so a view that appends every new
// node under its parent shows the tree as it is. The display order, a depth-first order, is the
// order of fetching, and Position is the display index of the page in hand.
//
// A page's new links come right behind it in display order, ahead of every page still waiting,
// so the display order is kept as the pages done so far, the links of the page in hand, and a
// stack of the pages waiting; every operation is then constant time (amortised), and the
// duplicate test looks the address up in a hash set of every node's address.
class CrawlTree {
  public:
    explicit CrawlTree(std::string_view startAddress = {});

    // Removes every node and makes a new root (image 0) whose text is startAddress; the
    // position goes back to -1.
    void Reset(std::string_view startAddress);

    const std::string& StartAddress() const { return nodes_.front().address; }
    std::size_t Count() const { return nodes_.size(); }
    const CrawlNode& Node(std::size_t id) const { return nodes_[id]; }
    // The id of the node at a display index below Count() (0 is the root).
    std::size_t IdAt(std::size_t displayIndex) const;

    // The display index of the page in hand; -1 before the first fetch.
    std::ptrdiff_t Position() const { return position_; }
    // The id of the page in hand, or CrawlNode::kNoParent before the first fetch.
    std::size_t CurrentId() const;
    // True while a node behind the position is waiting to be fetched.
    bool HasNext() const;
    // Moves the position to the next node in display order and returns its id, or returns
    // CrawlNode::kNoParent (and stays) when none is left.
    std::size_t Advance();
    // Moves the position back by one so that the page in hand is fetched again; used when the
    // user stops the crawl. The nodes that page's analysis added (its crawl may have been cut
    // short) are removed, since the new fetch analyses the page again, and the page is shown as
    // found again. Returns how many nodes were removed; they were the last ids.
    std::size_t StepBack();

    // True when a node has exactly this address.
    bool Contains(std::string_view address) const;
    // Adds address as the last child of the page in hand (image 1) unless a node has that
    // address already or no page is in hand; returns the new id or CrawlNode::kNoParent.
    std::size_t AddLink(std::string_view address);

    // Marks a fetched node with image 4; the root keeps image 0 and a failed node stays failed.
    void MarkFetched(std::size_t id);
    // Marks a node whose fetch failed: image 5, and its text becomes its address followed by
    // the error suffix and reason. Its address stays known, so a later link to the same page is
    // not added again.
    void MarkFailed(std::size_t id, std::string_view reason);

    // Reads the links of the page in hand from its text and adds the pages they lead to: first
    // every href value, then every src value, each in document order. A page is analysed once;
    // a second call for it, or a call before the first fetch, adds nothing. Returns the number
    // of nodes added (their ids are the last ones).
    std::size_t AnalysePage(std::string_view pageText);

  private:
    void FlushFresh();

    std::vector<CrawlNode> nodes_;
    std::unordered_set<std::string> addresses_;
    // Display order: done_ holds display indexes 0 .. position, fresh_ the links of the page in
    // hand in the order they were added, and waiting_ the rest with the next one at its back.
    std::vector<std::size_t> done_;
    std::vector<std::size_t> fresh_;
    std::vector<std::size_t> waiting_;
    std::ptrdiff_t position_ = -1;
};

}  // namespace quillet
