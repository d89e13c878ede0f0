/*
 * Turns the link values of a fetched page into page addresses, queues those addresses for
 * fetching, and maps each address to a file below a chosen folder. CrawlTree drives the crawl:
 * Advance takes the next page in hand, then AnalysePage passes its text through FindLinkValues,
 * ResolveLink and AddLink. The path functions form a separate chain that ends in ResolveBelowRoot,
 * the one place where a local path is checked. Both halves depend on SiteFolder, so a change there
 * moves the links and the stored files together. Failures come back as an empty string or an error
 * code.
 */
#include "online/crawl_rules.h"

#include <unicode/uchar.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "online/document_name.h"
#include "text/text_utils.h"
#include "text/utf8.h"

// Every function here walks its input a fixed number of times from left to right. A page is
// scanned once for its link values; each value is then worked on by itself, so the cost of a
// page is its size plus, for each value that passes the extension test, the length of the
// address it leads to.

namespace quillet {
namespace {

constexpr std::size_t npos = std::string_view::npos;
// Both limits count bytes, not characters: a name of 128 two-byte letters has 256 bytes and is
// refused.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxPathBytes = 4095;

// An empty part is found in every text, so a caller for whom that matters tests for it first, as
// ResolveLink does with the site.
bool Contains(std::string_view s, std::string_view part) {
    return s.find(part) != npos;
}

// Bytes from 0x80 up pass unchanged, whatever the locale, so multi-byte UTF-8 characters are not
// damaged.
unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Whether marker (lower case) stands at offset i of text, comparing ASCII letters without
// regard to case, the way the pane's search finds attribute names.
bool MarkerAt(std::string_view text, std::size_t i, std::string_view marker) {
    // The offset must not be greater than the text's size, or this unsigned subtraction would wrap
    // round and let the loop read past the end.
    if (text.size() - i < marker.size()) {
        return false;
    }
    for (std::size_t k = 0; k < marker.size(); ++k) {
        if (Lower(static_cast<unsigned char>(text[i + k])) != marker[k]) {
            return false;
        }
    }
    return true;
}

// One search for values of one kind, advanced a character at a time by FindLinkValues.
struct ValueSearch {
    std::string_view marker;
    // Not owned: the list belongs to the caller and must stay where it is while the search runs.
    std::vector<std::string_view>* out;
    bool inValue = false;
    std::size_t from = 0;
    std::size_t valueStart = 0;

    // Must be called for each offset in rising order. In href="a.htm" the marker matches at 0 and
    // has 6 characters, so valueStart is 6; the quote at 11 then yields the 5 characters a.htm. A
    // value still open when the text ends is never pushed.
    void Step(std::string_view text, std::size_t i) {
        if (inValue) {
            // While i is still inside the marker, its own opening quote must not end the value. An
            // empty value ends at valueStart itself and is pushed as an empty view.
            if (i >= valueStart && text[i] == '"') {
                out->push_back(text.substr(valueStart, i - valueStart));
                inValue = false;
                from = i;
            }
            return;
        }
        if (i >= from && MarkerAt(text, i, marker)) {
            inValue = true;
            valueStart = i + marker.size();
        }
    }
};

// v in lower case, character by character (the simple mapping, which keeps every character a
// single character).
std::string LowerText(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    std::size_t i = 0;
    while (i < v.size()) {
        const auto c = static_cast<unsigned char>(v[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(Lower(c)));
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t cp = utf8::Next(v, i);
        const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
        // An unchanged character is copied as its original bytes instead of being encoded again;
        // the reserved size is only a hint, since a lower-case form may take a different number of
        // bytes.
        if (lower == cp) {
            out.append(v.substr(start, i - start));
        } else {
            utf8::Append(out, lower);
        }
    }
    return out;
}

// v with every same-site absolute prefix ("http://" + start address) removed. An occurrence
// counts only where the start address ends there: followed by "/", "?", "#" or the end. Without
// that check a link to http://hostile.example would become a link to ile.example below the site
// when the start address is host. A "/" at the end of the start address is left out of the
// prefix, so that the link keeps its leading "/" and is still read from the start address.
std::string RemoveSameSite(std::string_view v, std::string_view startAddress) {
    // Several slashes at the end all go, but a start address of just "/" keeps its one character.
    while (startAddress.size() > 1 && startAddress.back() == '/') {
        startAddress.remove_suffix(1);
    }
    const std::string prefix = "http://" + std::string(startAddress);
    std::string out;
    out.reserve(v.size());
    std::size_t i = 0;
    while (i < v.size()) {
        if (v.compare(i, prefix.size(), prefix) == 0) {
            const std::size_t after = i + prefix.size();
            if (after == v.size() || v[after] == '/' || v[after] == '?' || v[after] == '#') {
                i = after;
                continue;
            }
        }
        out.push_back(v[i]);
        ++i;
    }
    return out;
}

// An empty folder becomes "/", the root of the file system, so callers must rule out an empty
// folder before they trust the result as a place to write.
std::string WithSlash(std::string_view folder) {
    std::string f(folder);
    if (f.empty() || f.back() != '/') {
        f.push_back('/');
    }
    return f;
}

// The parameter is unsigned so that UTF-8 bytes from 0x80 up do not count as negative and fall
// below 0x20.
bool IsBadByte(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '\\';
}

bool IsAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether v begins with a scheme ("file:", "mailto:", "javascript:", "c:"): a letter, then
// letters, digits, "+", "-" or ".", then ":", all before the first "/", "?" or "#". Such a value
// names something other than a path on this site.
bool HasScheme(std::string_view v) {
    if (v.empty() || !IsAsciiLetter(static_cast<unsigned char>(v.front()))) {
        return false;
    }
    for (std::size_t i = 1; i < v.size(); ++i) {
        const auto c = static_cast<unsigned char>(v[i]);
        // "mailto:x" stops here with true, while "docs/a:b.htm" has already ended at its "/" with
        // false. A host with a port, such as "host:80/a.htm", also reads as a scheme.
        if (c == ':') {
            return true;
        }
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

// The address with its "." and ".." segments resolved the way a browser resolves them: "."
// goes, ".." takes the segment before it away, and nothing climbs above the first segment (the
// host). Only the path is touched; a query is kept as it stands. A final "." or ".." leaves the
// address ending in "/", as it names a folder.
std::string RemoveDotSegments(std::string_view address) {
    const std::size_t queryAt = address.find('?');
    const std::string_view query = queryAt == npos ? std::string_view{} : address.substr(queryAt);
    // The query is split off first because it may hold "/" and ".." of its own, which must not
    // count as segments. Without a query, queryAt is npos and the whole address is taken.
    const std::string_view whole = address.substr(0, queryAt);
    const std::size_t hostEnd = whole.find('/');
    if (hostEnd == npos) {
        return std::string(address);
    }
    // Used as a stack of views into address. For "host/a/../b/./c.htm" it holds a, then nothing,
    // then b, then b and c.htm, which gives "host/b/c.htm".
    std::vector<std::string_view> names;
    bool endsWithSlash = false;
    std::size_t start = hostEnd + 1;
    // The bound includes the size itself so that the empty segment behind a final "/" is seen:
    // "host/docs/" has 10 characters, and its last round starts at 10.
    while (start <= whole.size()) {
        std::size_t end = whole.find('/', start);
        if (end == npos) {
            end = whole.size();
        }
        const std::string_view name = whole.substr(start, end - start);
        const bool last = end == whole.size();
        start = end + 1;
        if (name == "." || name == "..") {
            if (name == ".." && !names.empty()) {
                names.pop_back();
            }
            endsWithSlash = last;
            continue;
        }
        // Only a final empty segment is turned into the closing slash. One in the middle is kept
        // as a name, and a ".." behind it would remove just that empty name, so ResolveLink
        // collapses runs of "/" before it calls this function.
        if (last && name.empty()) {
            endsWithSlash = true;
            continue;
        }
        names.push_back(name);
        endsWithSlash = false;
    }
    std::string out(whole.substr(0, hostEnd));
    out.reserve(address.size());
    for (const std::string_view name : names) {
        out += '/';
        out += name;
    }
    if (endsWithSlash) {
        out += '/';
    }
    out += query;
    return out;
}

}  // namespace

LinkValues FindLinkValues(std::string_view text) {
    LinkValues values;
    std::array<ValueSearch, 2> searches{ValueSearch{"href=\"", &values.href},
                                        ValueSearch{"src=\"", &values.src}};
    // Both searches see every character, so values may overlap. In href="src="a.htm" the href
    // value is src= and the src value is a.htm.
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (auto& search : searches) {
            search.Step(text, i);
        }
    }
    return values;
}

bool HasPageExtension(std::string_view v) {
    // A dot in an earlier segment does no harm: "v1.asp/file" gives ".asp/file", which matches
    // nothing.
    const std::size_t dot = v.rfind('.');
    if (dot == npos) {
        return false;
    }
    const std::string_view ext = v.substr(dot);
    return ext == ".htm" || ext == ".html" || ext == ".asp" || ext == ".shtml";
}

std::string SiteFolder(std::string_view startAddress) {
    const std::size_t queryAt = startAddress.find('?');
    const std::string_view path = startAddress.substr(0, startAddress.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    // An address without "/" is a bare host, and the dots in a host name must not be taken for an
    // extension.
    if (slash == npos) {
        return std::string(path);
    }
    // For "host/tutorial/index.html" the last segment has an extension, so "host/tutorial" is
    // left. In "host/docs/" the last segment is empty, so the address stays whole, final slash
    // included; callers have to cope with both forms.
    if (queryAt != npos || HasExtension(path.substr(slash + 1))) {
        return std::string(path.substr(0, slash));
    }
    return std::string(path);
}

std::string LinkBase(std::string_view pageAddress, bool isStartPage) {
    if (isStartPage) {
        return SiteFolder(pageAddress);
    }
    // The query is cut before the last "/" is looked for, because "host/a.htm?p=x/y" would
    // otherwise give "host/a.htm?p=x" as its base.
    std::string_view a = pageAddress.substr(0, pageAddress.find('?'));
    const std::size_t slash = a.rfind('/');
    return std::string(slash == npos ? a : a.substr(0, slash));
}

std::string ResolveLink(std::string_view value, LinkKind kind, std::string_view startAddress,
                        std::string_view base) {
    const std::string site = SiteFolder(startAddress);
    std::string v = TrimSpaces(value);
    if (!site.empty() && Contains(v, "http://") && Contains(v, site)) {
        v = RemoveSameSite(v, site);
    }
    const bool otherSite = LeftStr(v, 4) == "http" || HasScheme(v);
    if (kind == LinkKind::Src) {
        v = LowerText(v);
    }
    // Cut before the extension test so that "a.htm#top" counts as a page and shares one address
    // with "a.htm". A bare "#top" becomes empty and fails that test.
    if (const std::size_t hash = v.find('#'); hash != std::string::npos) {
        v.resize(hash);
    }
    if (!HasPageExtension(v) || otherSite) {
        return {};
    }
    // Without its leading slash a src value is read from base and not from the site's folder:
    // "/p/a.htm" on a page with base "host/docs" leads to "host/docs/p/a.htm".
    if (kind == LinkKind::Src && !v.empty() && v.front() == '/') {
        v.erase(0, 1);
    }
    std::string u = (!v.empty() && v.front() == '/') ? site : std::string(base);
    u += '/';
    u += v;
    // With base "host/docs/sub", "../b.htm" becomes "host/docs/b.htm". Enough ".." segments can
    // leave the site's folder, though not the host; LocalPath then returns "" for such an address.
    return RemoveDotSegments(CollapseRuns(u, "/"));
}

std::string LocalPath(std::string_view address, std::string_view startAddress,
                      std::string_view folder) {
    const std::string site = SiteFolder(startAddress);
    if (address.substr(0, site.size()) != site) {
        return {};
    }
    std::string_view rest = address.substr(site.size());
    rest = rest.substr(0, rest.find('?'));
    const bool startEndsWithSlash = !site.empty() && site.back() == '/';
    // Keeps a sibling with a longer name out: for the site "host/docs", the address
    // "host/docs2/a.htm" leaves "2/a.htm". When the site ends in "/", the boundary has already
    // been matched, so the rest may start with a name.
    if (!rest.empty() && rest.front() != '/' && !startEndsWithSlash) {
        return {};
    }
    while (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    // The separator on this system is "/" already, so only the runs are left to collapse.
    return WithSlash(folder) + CollapseRuns(rest, "/");
}

std::string PageFolder(std::string_view address, std::string_view startAddress,
                       std::string_view folder) {
    const std::string path = LocalPath(address, startAddress, folder);
    if (path.empty()) {
        return {};
    }
    // A path that is not empty contains at least the slash added by WithSlash, so rfind finds one.
    return path.substr(0, path.rfind('/') + 1);
}

std::string PageFile(std::string_view pageFolder, std::string_view documentName) {
    return WithSlash(pageFolder) + std::string(documentName);
}

bool HasExtension(std::string_view documentName) {
    // The search starts at the second character, so ".profile" has no extension, while "a.b" has
    // one.
    return documentName.size() > 1 && documentName.find('.', 1) != npos;
}

std::string StartPageName(std::string_view documentName) {
    std::string name(documentName);
    if (!HasExtension(documentName)) {
        name += ".htm";
    }
    return name;
}

std::string_view CrawlPathErrorText(CrawlPathError error) {
    switch (error) {
        case CrawlPathError::None:
            return "";
        case CrawlPathError::OutsideFolder:
            return "Not below the chosen folder";
        case CrawlPathError::BadCharacter:
            return "Control character or backslash in the local name";
        case CrawlPathError::NameTooLong:
            return "Local name too long";
        case CrawlPathError::PathTooLong:
            return "Local path too long";
        case CrawlPathError::NoFileName:
            return "No local file name";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new error is given no text.
    return "";
}

CrawlPath ResolveBelowRoot(std::string_view root, std::string_view path, bool wantFile) {
    CrawlPath result;
    if (root.empty()) {
        result.error = CrawlPathError::OutsideFolder;
        return result;
    }
    const std::string r = WithSlash(root);
    // Stays empty when path is root without its final slash. For the root "/a/b", both "/a/b" and
    // "/a/b/" are accepted, but "/a/bc" matches neither form.
    std::string_view rest;
    if (path.substr(0, r.size()) == r) {
        rest = path.substr(r.size());
    } else if (path != std::string_view(r).substr(0, r.size() - 1)) {
        result.error = CrawlPathError::OutsideFolder;
        return result;
    }
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == npos) {
            end = rest.size();
        }
        const std::string_view name = rest.substr(start, end - start);
        start = end + 1;
        // Bytes and length are checked before dots are resolved, so a bad name is refused even if
        // a later ".." would have removed it.
        for (unsigned char c : name) {
            if (IsBadByte(c)) {
                result.error = CrawlPathError::BadCharacter;
                return result;
            }
        }
        if (name.size() > kMaxNameBytes) {
            result.error = CrawlPathError::NameTooLong;
            return result;
        }
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            // Climbing too far is an error here, not ignored as in RemoveDotSegments: "a/../../b"
            // fails at the second "..", whatever follows.
            if (names.empty()) {
                result.error = CrawlPathError::OutsideFolder;
                return result;
            }
            names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    if (wantFile && names.empty()) {
        result.error = CrawlPathError::NoFileName;
        return result;
    }
    result.path = r;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) {
            result.path += '/';
        }
        result.path += names[k];
    }
    // With no names left, the path is root, which already ends in "/".
    if (!wantFile && !names.empty()) {
        result.path += '/';
    }
    if (result.path.size() > kMaxPathBytes) {
        // The path is filled in only after the other checks, so clearing it here means that a
        // failed result never carries a path.
        result.path.clear();
        result.error = CrawlPathError::PathTooLong;
    }
    return result;
}

CrawlPath ResolvePageFile(std::string_view address, std::string_view startAddress,
                          std::string_view folder, std::string_view documentName) {
    CrawlPath result;
    const std::string pageFolder = PageFolder(address, startAddress, folder);
    // Dots and slashes in the document name are refused up front because ResolveBelowRoot would
    // resolve them to some other file below the folder. An empty pageFolder must stop here, since
    // PageFile would turn it into "/".
    if (pageFolder.empty() || documentName == "." || documentName == ".." ||
        Contains(documentName, "/")) {
        result.error = CrawlPathError::OutsideFolder;
        return result;
    }
    if (documentName.empty()) {
        result.error = CrawlPathError::NoFileName;
        return result;
    }
    return ResolveBelowRoot(folder, PageFile(pageFolder, documentName), true);
}

CrawlPath ResolveNodeFile(std::string_view address, std::string_view startAddress,
                          std::string_view folder) {
    return ResolvePageFile(address, startAddress, folder, DocumentName(address));
}

// ---- CrawlTree -----------------------------------------------------------------------------

CrawlTree::CrawlTree(std::string_view startAddress) {
    Reset(startAddress);
}

// Sets up what the other methods rely on: every id is in exactly one of done_, fresh_ and
// waiting_, position_ is the size of done_ less one, and nodes_ is never empty. The nodes are
// cleared before startAddress is copied, so it must not be a view of a node's own text.
void CrawlTree::Reset(std::string_view startAddress) {
    nodes_.clear();
    addresses_.clear();
    done_.clear();
    fresh_.clear();
    waiting_.clear();
    CrawlNode root;
    root.address = std::string(startAddress);
    root.text = root.address;
    root.image = kCrawlImageStart;
    nodes_.push_back(std::move(root));
    addresses_.insert(nodes_.front().address);
    waiting_.push_back(0);
    position_ = -1;
}

std::size_t CrawlTree::IdAt(std::size_t displayIndex) const {
    if (displayIndex < done_.size()) {
        return done_[displayIndex];
    }
    std::size_t j = displayIndex - done_.size();
    if (j < fresh_.size()) {
        return fresh_[j];
    }
    j -= fresh_.size();
    // waiting_ is read from its back. With done_ 0 1, fresh_ 4 5 and waiting_ 3 2, the display
    // order is 0 1 4 5 2 3, and index 4 gives id 2.
    return waiting_[waiting_.size() - 1 - j];
}

std::size_t CrawlTree::CurrentId() const {
    return done_.empty() ? CrawlNode::kNoParent : done_.back();
}

bool CrawlTree::HasNext() const {
    return !fresh_.empty() || !waiting_.empty();
}

void CrawlTree::FlushFresh() {
    // Pushed in reverse so that the first link ends up at the back and is fetched first: fresh_ 4
    // 5 on waiting_ 3 2 gives 3 2 5 4.
    for (auto it = fresh_.rbegin(); it != fresh_.rend(); ++it) {
        waiting_.push_back(*it);
    }
    fresh_.clear();
}

std::size_t CrawlTree::Advance() {
    // Must come before the pop so that the links of the page just left go ahead of older waiting
    // pages. From then on StepBack no longer removes them.
    FlushFresh();
    if (waiting_.empty()) {
        return CrawlNode::kNoParent;
    }
    const std::size_t id = waiting_.back();
    waiting_.pop_back();
    done_.push_back(id);
    ++position_;
    return id;
}

std::size_t CrawlTree::StepBack() {
    if (done_.empty()) {
        return 0;
    }
    // The links of the page in hand are always the newest nodes, so they come off the end.
    const std::size_t removed = fresh_.size();
    for (std::size_t k = 0; k < removed; ++k) {
        // The address must leave the set as well, before its node goes; otherwise the repeated
        // analysis would take the link for a duplicate and lose the page.
        addresses_.erase(nodes_.back().address);
        nodes_.pop_back();
    }
    fresh_.clear();
    const std::size_t id = done_.back();
    done_.pop_back();
    // Put at the back of waiting_, so the next Advance returns this same id.
    waiting_.push_back(id);
    --position_;
    CrawlNode& node = nodes_[id];
    node.text = node.address;
    node.image = id == 0 ? kCrawlImageStart : kCrawlImageFound;
    // Lets AnalysePage read the page again after the new fetch.
    node.analysed = false;
    return removed;
}

bool CrawlTree::Contains(std::string_view address) const {
    return addresses_.find(std::string(address)) != addresses_.end();
}

std::size_t CrawlTree::AddLink(std::string_view address) {
    if (done_.empty()) {
        return CrawlNode::kNoParent;
    }
    // One call both tests for a duplicate and records the address. The root's address is in the
    // set too, so a link back to it adds nothing.
    auto [it, inserted] = addresses_.emplace(address);
    if (!inserted) {
        return CrawlNode::kNoParent;
    }
    const std::size_t id = nodes_.size();
    CrawlNode node;
    node.address = *it;
    node.text = *it;
    node.image = kCrawlImageFound;
    node.parent = done_.back();
    nodes_.push_back(std::move(node));
    // Ids enter fresh_ in the order in which their nodes are appended, and StepBack relies on this
    // when it removes that many nodes from the end.
    fresh_.push_back(id);
    return id;
}

void CrawlTree::MarkFetched(std::size_t id) {
    CrawlNode& node = nodes_[id];
    if (id != 0 && node.image != kCrawlImageFailed) {
        node.image = kCrawlImageFetched;
    }
}

void CrawlTree::MarkFailed(std::size_t id, std::string_view reason) {
    CrawlNode& node = nodes_[id];
    node.image = kCrawlImageFailed;
    // Rebuilt from the address each time, so a second failure replaces the earlier reason instead
    // of being added to it.
    node.text = node.address;
    node.text += kCrawlErrorSuffix;
    node.text += reason;
}

std::size_t CrawlTree::AnalysePage(std::string_view pageText) {
    if (done_.empty() || nodes_[done_.back()].analysed) {
        return 0;
    }
    nodes_[done_.back()].analysed = true;
    const std::size_t before = nodes_.size();
    // A copy, because AddLink appends to nodes_, which may move the nodes and leave a reference to
    // the address dangling.
    const std::string start = StartAddress();
    // Position 0 is the root, whose base is the site's folder; the other pages use the folder of
    // their own address.
    const std::string base = LinkBase(nodes_[done_.back()].address, position_ <= 0);
    const LinkValues values = FindLinkValues(pageText);
    for (std::string_view v : values.href) {
        const std::string u = ResolveLink(v, LinkKind::Href, start, base);
        if (!u.empty()) {
            AddLink(u);
        }
    }
    for (std::string_view v : values.src) {
        const std::string u = ResolveLink(v, LinkKind::Src, start, base);
        if (!u.empty()) {
            AddLink(u);
        }
    }
    return nodes_.size() - before;
}

}  // namespace quillet
