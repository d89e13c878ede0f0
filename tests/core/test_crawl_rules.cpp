// The site mapper's rules: reading link values, turning them into page addresses, the tree and
// its fetching order, local paths and the checks that keep stored pages below the chosen folder.

#include "online/crawl_rules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "online/document_name.h"

namespace quillet {
namespace {

using Views = std::vector<std::string_view>;

// ---- Link values ---------------------------------------------------------------------------

struct ValuesCase {
    std::string_view text;
    Views href;
    Views src;
};

TEST(CrawlRules, FindLinkValues) {
    const ValuesCase cases[] = {
        {R"(<a href="a.htm">x</a><img src="b.gif">)", {"a.htm"}, {"b.gif"}},
        {R"(<A HREF="A.htm"><IMG SrC="B.gif">)", {"A.htm"}, {"B.gif"}},
        // Found anywhere, even inside a longer name.
        {R"(<a xhref="q.htm">)", {"q.htm"}, {}},
        // A space before the quote is not the marker.
        {R"(<a href= "q.htm">)", {}, {}},
        // The kinds are searched independently: a src=" inside an href value counts.
        {R"(<a href="x src="y.htm">)", {"x src="}, {"y.htm"}},
        // A value runs to the next quote, which may be the quote of the next marker.
        {R"(href="abc href="def")", {"abc href="}, {}},
        // No closing quote: the value is skipped.
        {R"(<a href="a.htm">ok</a><a href="open)", {"a.htm"}, {}},
        {R"(href="")", {""}, {}},
        {"href=\"a\nb.htm\"", {"a\nb.htm"}, {}},
        {"", {}, {}},
        {"href=", {}, {}},
        {R"(src="1" src="2" href="3")", {"3"}, {"1", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const LinkValues v = FindLinkValues(c.text);
        EXPECT_EQ(v.href, c.href);
        EXPECT_EQ(v.src, c.src);
    }
}

TEST(CrawlRules, HasPageExtension) {
    const std::pair<std::string_view, bool> cases[] = {
        {"a.htm", true},       {"a.html", true},        {"a.asp", true},   {"a.shtml", true},
        {"a.HTM", false},      {"a.Html", false},       {"a.php", false},  {"a.htm/", false},
        {"a.asp?id=1", false}, {"a.htm?x=b.htm", true}, {"htm", false},    {".htm", true},
        {"", false},           {"a.b/c", false},        {"a.htmx", false},
    };
    for (const auto& [v, expected] : cases) {
        SCOPED_TRACE(std::string(v));
        EXPECT_EQ(HasPageExtension(v), expected);
    }
}

// ---- One link value to one address --------------------------------------------------------

struct LinkCase {
    std::string_view value;
    LinkKind kind;
    std::string_view start;
    std::string_view base;
    std::string_view expected;  // "" = not followed
};

constexpr LinkKind H = LinkKind::Href;
constexpr LinkKind S = LinkKind::Src;

TEST(CrawlRules, ResolveLink) {
    const LinkCase cases[] = {
        // "../" on the start page and deeper; never above the host.
        {"../x.htm", H, "host", "host", "host/x.htm"},
        {"../../x.htm", H, "host", "host", "host/x.htm"},
        {"../x.htm", H, "host", "host/a/b", "host/a/x.htm"},
        {"../../x.htm", H, "host", "host/a/b", "host/x.htm"},
        {"../../../x.htm", H, "host", "host/a/b", "host/x.htm"},
        // Dot segments are resolved where they stand, as a browser resolves them.
        {"a/../b.htm", H, "host", "host/a/b", "host/a/b/b.htm"},
        {"sub/../loop.html", H, "host", "host/a", "host/a/loop.html"},
        {"./x.htm", H, "host", "host/a", "host/a/x.htm"},
        {"./././x.htm", H, "host", "host", "host/x.htm"},
        {"a/./b/../c.htm", H, "host", "host/a", "host/a/a/c.htm"},
        {"sub/./../sub/../x.htm", H, "host", "host/a", "host/a/x.htm"},
        {"x/../../../../y.htm", H, "host", "host/a", "host/y.htm"},
        {"/./a/../x.htm", H, "host", "host/a", "host/x.htm"},
        {"/../x.htm", H, "host/docs", "host/docs/a", "host/x.htm"},
        {"./SUB/../X.HTM", S, "host", "host/a", "host/a/x.htm"},
        // Names that only contain dots are names.
        {"..x.htm", H, "host", "host/a", "host/a/..x.htm"},
        {"x../y.htm", H, "host", "host/a", "host/a/x../y.htm"},
        {".../y.htm", H, "host", "host/a", "host/a/.../y.htm"},
        // The query is not a path: its dots stay.
        {"a.htm?p=../b.htm", H, "host", "host/a", "host/a/a.htm?p=../b.htm"},
        // A trailing "/" of the start address closes no segment.
        {"../x.htm", H, "host/docs/", "host/docs/", "host/x.htm"},
        // Fragments.
        {"page.htm#top", H, "host", "host", "host/page.htm"},
        {"#top", H, "host", "host", ""},
        {"#top", S, "host", "host", ""},
        // Root-relative: from the start address for href, from the page for src.
        {"/img/p.htm", H, "host", "host/a", "host/img/p.htm"},
        {"/img/p.htm", S, "host", "host/a", "host/a/img/p.htm"},
        {"/x.htm", H, "host/docs", "host/docs/a", "host/docs/x.htm"},
        {"//x.htm", H, "host", "host/a", "host/x.htm"},
        {"//x.htm", S, "host", "host/a", "host/x.htm"},
        // Case: href counts it, src is lowered.
        {"P.HTM", H, "host", "host/a", ""},
        {"P.HTM", S, "host", "host/a", "host/a/p.htm"},
        {"IMG/Pic.HTML", S, "host", "host", "host/img/pic.html"},
        {"\xC3\x89t\xC3\xA9.HTM", S, "host", "host", "host/\xC3\xA9t\xC3\xA9.htm"},
        {"Big.htm", H, "host", "host", "host/Big.htm"},
        // Absolute links to the same site and to others.
        {"http://host/x.htm", H, "host", "host/a", "host/x.htm"},
        {"http://host/x.htm#f", H, "host", "host/a", "host/x.htm"},
        {"http://host/x.htm", S, "host", "host/a", "host/a/x.htm"},
        {"http://host/docs/x.htm", H, "host/docs", "host/docs", "host/docs/x.htm"},
        {"http://host/x.htm", H, "host/", "host/a", "host/x.htm"},
        {"http://host?x.htm", H, "host", "host/a", "host/a/?x.htm"},
        {"http://other.example/x.htm", H, "host", "host", ""},
        {"http://other.example/host/x.htm", H, "host", "host", ""},
        {"https://host/x.htm", H, "host", "host", ""},
        {"httpx.htm", H, "host", "host", ""},
        // Any other scheme names no page of this site.
        {"file:///usr/share/doc/index.html", H, "host", "host", ""},
        {"file://host/x.htm", H, "host", "host/a", ""},
        {"FILE:x.htm", S, "host", "host", ""},
        {"mailto:docs@x.htm", H, "host", "host", ""},
        {"javascript:open.htm", H, "host", "host", ""},
        {"ftp://host/x.htm", H, "host", "host", ""},
        {"C:/pages/x.htm", H, "host", "host", ""},
        {"a+b.c-d:x.htm", H, "host", "host", ""},
        {"HTTP://host/x.htm", H, "host", "host", ""},
        // A colon behind a "/", or after a first character that is no letter, makes no scheme.
        {"a/b:c.htm", H, "host", "host", "host/a/b:c.htm"},
        {"1a:b.htm", H, "host", "host", "host/1a:b.htm"},
        {":x.htm", H, "host", "host", "host/:x.htm"},
        // A start address that names a page stands for the folder that holds it.
        {"appetite.html", H, "host/tutorial/index.html", "host/tutorial",
         "host/tutorial/appetite.html"},
        {"/x.htm", H, "host/tutorial/index.html", "host/tutorial/a", "host/tutorial/x.htm"},
        {"http://host/tutorial/x.htm", H, "host/tutorial/index.html", "host/tutorial",
         "host/tutorial/x.htm"},
        {"../x.htm", H, "host/tutorial/index.html", "host/tutorial", "host/x.htm"},
        // A host whose name only begins with the start address is another site.
        {"http://hostile.example/x.htm", H, "host", "host", ""},
        // Queries and other extensions are not followed.
        {"page.asp?id=1", H, "host", "host", ""},
        {"page.asp", H, "host", "host", "host/page.asp"},
        {"a.shtml", H, "host", "host", "host/a.shtml"},
        {"pic.gif", S, "host", "host", ""},
        // Spaces around the value go; runs of "/" become one.
        {"  a.htm  ", H, "host", "host", "host/a.htm"},
        {"a//b///c.htm", H, "host", "host", "host/a/b/c.htm"},
        {"", H, "host", "host", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.kind == H ? " as href" : " as src") + " on " +
                     std::string(c.base));
        EXPECT_EQ(ResolveLink(c.value, c.kind, c.start, c.base), c.expected);
    }
}

TEST(CrawlRules, SiteFolder) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"host", "host"},
        {"127.0.0.1:8000", "127.0.0.1:8000"},
        {"host/", "host/"},
        {"host/docs", "host/docs"},
        {"host/docs/", "host/docs/"},
        {"host/welcome", "host/welcome"},
        {"host/docs/.profile", "host/docs/.profile"},
        {"host/docs#top", "host/docs"},
        // The last segment names a document: its folder is the site's.
        {"host/index.html", "host"},
        {"host/tutorial/index.html", "host/tutorial"},
        {"127.0.0.1:8000/tutorial/index.html", "127.0.0.1:8000/tutorial"},
        {"host/a/page.php", "host/a"},
        {"host/a/b.htm#part", "host/a"},
        // A query is asked of a document, and a "/" inside it picks no folder.
        {"host/a/search?q=1", "host/a"},
        {"host/a/search.asp?q=a/b.htm", "host/a"},
        {"host?x=1", "host"},
    };
    for (const auto& [start, folder] : cases) {
        SCOPED_TRACE(std::string(start));
        EXPECT_EQ(SiteFolder(start), folder);
    }
}

TEST(CrawlRules, LinkBase) {
    EXPECT_EQ(LinkBase("host", true), "host");
    EXPECT_EQ(LinkBase("host/docs", true), "host/docs");
    EXPECT_EQ(LinkBase("host/tutorial/index.html", true), "host/tutorial");
    EXPECT_EQ(LinkBase("host/a/b/p.htm", false), "host/a/b");
    EXPECT_EQ(LinkBase("host/p.htm", false), "host");
    // A "/" in the query does not move the base.
    EXPECT_EQ(LinkBase("host/a/p.htm?x=/y/z.htm", false), "host/a");
}

// ---- The tree ------------------------------------------------------------------------------

// What a view of the tree shows for one node, in display order.
struct Shown {
    int depth;
    std::string text;
    int image;
};

std::vector<Shown> Show(const CrawlTree& tree) {
    std::vector<Shown> out;
    for (std::size_t i = 0; i < tree.Count(); ++i) {
        const CrawlNode& node = tree.Node(tree.IdAt(i));
        int depth = 0;
        for (std::size_t p = node.parent; p != CrawlNode::kNoParent; p = tree.Node(p).parent) {
            ++depth;
        }
        out.push_back({depth, node.text, node.image});
    }
    return out;
}

bool operator==(const Shown& a, const Shown& b) {
    return a.depth == b.depth && a.text == b.text && a.image == b.image;
}

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "{" << s.depth << ", " << s.text << ", " << s.image << "}";
}

// The display order must be the depth-first order of the tree that the parent links describe,
// children in the order they were added.
std::vector<std::size_t> PreorderFromParents(const CrawlTree& tree) {
    std::vector<std::vector<std::size_t>> children(tree.Count());
    for (std::size_t id = 1; id < tree.Count(); ++id) {
        children[tree.Node(id).parent].push_back(id);
    }
    std::vector<std::size_t> order;
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
        const std::size_t id = stack.back();
        stack.pop_back();
        order.push_back(id);
        for (auto it = children[id].rbegin(); it != children[id].rend(); ++it) {
            stack.push_back(*it);
        }
    }
    return order;
}

std::vector<std::size_t> DisplayOrder(const CrawlTree& tree) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < tree.Count(); ++i) {
        order.push_back(tree.IdAt(i));
    }
    return order;
}

// Crawls pages (address to text) the way the mapper does: fetch in display order, mark, analyse.
// A page missing from the map answers 404.
void Crawl(CrawlTree& tree, const std::map<std::string, std::string>& site) {
    while (tree.HasNext()) {
        const std::size_t id = tree.Advance();
        const auto it = site.find(tree.Node(id).address);
        if (it == site.end()) {
            tree.MarkFailed(id, "Not Found");
            continue;
        }
        tree.MarkFetched(id);
        tree.AnalysePage(it->second);
        ASSERT_EQ(DisplayOrder(tree), PreorderFromParents(tree));
    }
}

TEST(CrawlTree, SmallSiteGivesTheTreeTheRulesSay) {
    const std::map<std::string, std::string> site = {
        {"host",
         R"(<a href="../up.htm">up</a> <a href="#top">top</a> <a href="a/q.htm">q</a>
            <a href="P.HTM">caps</a> <img src="P.HTM"> <a href="http://host/abs.htm">abs</a>
            <a href="http://other.example/o.htm">other</a> <a href="page.asp?id=1">query</a>
            <a href="a/q.htm">again</a> <a href="missing.htm">gone</a>)"},
        {"host/up.htm", R"(<a href="a/q.htm">q</a> <a href="up.htm#x">self</a>)"},
        {"host/a/q.htm",
         R"(<a href="/img/p.htm">href</a> <img src="/img/p.htm">
            <a href="../../up.htm">up</a> <a href="deeper/b/c.htm">deep</a>)"},
        {"host/img/p.htm", ""},
        {"host/a/img/p.htm", ""},
        {"host/a/deeper/b/c.htm", R"(<a href="../../x.htm">x</a>)"},
        {"host/a/x.htm", ""},
        {"host/abs.htm", ""},
        // Linked again after it failed: it is not added a second time.
        {"host/p.htm", R"(<a href="missing.htm">gone</a>)"},
    };
    CrawlTree tree("host");
    Crawl(tree, site);
    const std::vector<Shown> expected = {
        {0, "host", 0},
        {1, "host/up.htm", 4},
        {1, "host/a/q.htm", 4},
        // The src value comes after every href value of the page.
        {2, "host/img/p.htm", 4},
        {2, "host/a/deeper/b/c.htm", 4},
        {3, "host/a/x.htm", 4},
        {2, "host/a/img/p.htm", 4},
        {1, "host/abs.htm", 4},
        {1, "host/missing.htm ,Error: Not Found", 5},
        {1, "host/p.htm", 4},
    };
    EXPECT_EQ(Show(tree), expected);
    EXPECT_EQ(tree.Position(), static_cast<std::ptrdiff_t>(expected.size()) - 1);
    EXPECT_FALSE(tree.HasNext());
    EXPECT_EQ(tree.Advance(), CrawlNode::kNoParent);
}

// A server that answers every path with the same page: links that only walk about in one
// folder ("sub/../", "./") and links with other schemes add nothing new, so the crawl ends.
TEST(CrawlTree, AServerThatAnswersEveryPathEnds) {
    const std::string page =
        R"(<a href="sub/../loop.html">a</a> <a href="./loop.html">b</a>
           <a href="a/./b/../../appetite.html">c</a> <a href="./././index.html">d</a>
           <a href="sub/./../sub/../appetite.html#x">e</a> <img src="./Sub/../LOOP.HTML">
           <a href="file:///usr/share/doc/python3/html/tutorial/index.html">f</a>
           <a href="mailto:docs@python.html">g</a> <a href="javascript:go.html">h</a>)";
    CrawlTree tree("host/tutorial/index.html");
    std::size_t fetched = 0;
    while (tree.HasNext() && fetched < 200) {
        const std::size_t id = tree.Advance();
        ++fetched;
        tree.MarkFetched(id);
        tree.AnalysePage(page);
    }
    const std::vector<Shown> expected = {
        {0, "host/tutorial/index.html", 0},
        {1, "host/tutorial/loop.html", 4},
        {1, "host/tutorial/appetite.html", 4},
    };
    EXPECT_EQ(Show(tree), expected);
    EXPECT_EQ(fetched, 3u);
    EXPECT_FALSE(tree.HasNext());
}

TEST(CrawlTree, ResetKeepsOnlyTheRoot) {
    CrawlTree tree("host");
    EXPECT_EQ(tree.Position(), -1);
    EXPECT_EQ(tree.CurrentId(), CrawlNode::kNoParent);
    // Nothing is added before the first fetch.
    EXPECT_EQ(tree.AddLink("host/a.htm"), CrawlNode::kNoParent);
    EXPECT_EQ(tree.AnalysePage(R"(href="a.htm")"), 0u);
    EXPECT_EQ(tree.Advance(), 0u);
    EXPECT_EQ(tree.AnalysePage(R"(href="a.htm" href="b.htm")"), 2u);
    tree.Reset("other");
    ASSERT_EQ(tree.Count(), 1u);
    EXPECT_EQ(tree.Node(0).text, "other");
    EXPECT_EQ(tree.Node(0).image, kCrawlImageStart);
    EXPECT_EQ(tree.Position(), -1);
    EXPECT_FALSE(tree.Contains("host/a.htm"));
    EXPECT_TRUE(tree.Contains("other"));
}

TEST(CrawlTree, ThePageIsAnalysedOnce) {
    CrawlTree tree("host");
    tree.Advance();
    EXPECT_EQ(tree.AnalysePage(R"(href="a.htm")"), 1u);
    EXPECT_EQ(tree.AnalysePage(R"(href="b.htm")"), 0u);
    // A link back to the start page by its own address is a duplicate of the root.
    CrawlTree docs("host/x.htm");
    docs.Advance();
    EXPECT_EQ(docs.AnalysePage(R"(href="../x.htm")"), 0u);
}

TEST(CrawlTree, MarksKeepTheRootAndFailures) {
    CrawlTree tree("host");
    tree.Advance();
    tree.AnalysePage(R"(href="a.htm" href="b.htm")");
    tree.MarkFetched(0);
    EXPECT_EQ(tree.Node(0).image, kCrawlImageStart);
    const std::size_t a = tree.Advance();
    tree.MarkFailed(a, "Not Found");
    tree.MarkFetched(a);
    EXPECT_EQ(tree.Node(a).image, kCrawlImageFailed);
    EXPECT_EQ(tree.Node(a).text, "host/a.htm ,Error: Not Found");
    EXPECT_EQ(tree.Node(a).address, "host/a.htm");
    EXPECT_TRUE(tree.Contains("host/a.htm"));
    EXPECT_FALSE(tree.Contains("host/a.htm ,Error: Not Found"));
}

TEST(CrawlTree, StepBackFetchesTheAbortedPageAgain) {
    const std::string page = R"(<a href="x.htm"><a href="y.htm"><a href="z.htm">)";
    CrawlTree whole("host");
    whole.Advance();
    whole.AnalysePage(R"(href="a/p.htm" href="b.htm")");
    whole.Advance();
    whole.MarkFetched(1);
    whole.AnalysePage(page);

    CrawlTree cut("host");
    cut.Advance();
    cut.AnalysePage(R"(href="a/p.htm" href="b.htm")");
    const std::size_t p = cut.Advance();
    cut.MarkFetched(p);
    // The transfer was cut short after part of the page had been read.
    cut.AnalysePage(page.substr(0, 20));
    ASSERT_EQ(cut.Count(), 4u);
    EXPECT_EQ(cut.StepBack(), 1u);
    EXPECT_EQ(cut.Position(), 0);
    EXPECT_EQ(cut.Count(), 3u);
    EXPECT_EQ(cut.Node(p).image, kCrawlImageFound);
    EXPECT_FALSE(cut.Contains("host/a/x.htm"));
    // What the failure path does with the page before the aborted one changes nothing.
    EXPECT_EQ(cut.AnalysePage(page), 0u);
    cut.MarkFetched(cut.CurrentId());
    // Resuming fetches the aborted page again and reads all of it.
    EXPECT_EQ(cut.Advance(), p);
    cut.MarkFetched(p);
    cut.AnalysePage(page);
    EXPECT_EQ(Show(cut), Show(whole));

    // Stopping during the start page goes back to before the first fetch.
    CrawlTree first("host");
    first.Advance();
    first.AnalysePage(R"(href="a.htm")");
    EXPECT_EQ(first.StepBack(), 1u);
    EXPECT_EQ(first.Position(), -1);
    EXPECT_EQ(first.Advance(), 0u);
    EXPECT_EQ(first.StepBack(), 0u);
    EXPECT_EQ(first.StepBack(), 0u);
    EXPECT_EQ(first.Position(), -1);
}

// The rules followed literally: the nodes in one display-ordered list, a new node inserted
// behind the last descendant of the page in hand, duplicates found by looking at every node.
struct ReferenceNode {
    std::string address;
    std::size_t depth;
};

std::vector<ReferenceNode> ReferenceCrawl(const std::string& start,
                                          const std::map<std::string, std::string>& site) {
    std::vector<ReferenceNode> nodes{{start, 0}};
    for (std::size_t pos = 0; pos < nodes.size(); ++pos) {
        const auto it = site.find(nodes[pos].address);
        if (it == site.end()) {
            continue;
        }
        const std::string base = LinkBase(nodes[pos].address, pos == 0);
        const LinkValues values = FindLinkValues(it->second);
        auto add = [&](std::string_view v, LinkKind kind) {
            const std::string u = ResolveLink(v, kind, start, base);
            if (u.empty()) {
                return;
            }
            for (const auto& n : nodes) {
                if (n.address == u) {
                    return;
                }
            }
            std::size_t at = pos + 1;
            while (at < nodes.size() && nodes[at].depth > nodes[pos].depth) {
                ++at;
            }
            nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(at),
                         {u, nodes[pos].depth + 1});
        };
        for (auto v : values.href) {
            add(v, LinkKind::Href);
        }
        for (auto v : values.src) {
            add(v, LinkKind::Src);
        }
    }
    return nodes;
}

// A site of n pages in folders, each page linking to a few others by relative, "../",
// root-relative, src and absolute links, so that links repeat and the tree gets deep.
std::map<std::string, std::string> GeneratedSite(std::size_t n) {
    std::map<std::string, std::string> site;
    auto path = [](std::size_t k) {
        return "d" + std::to_string(k % 7) + "/e" + std::to_string(k % 3) + "/p" +
               std::to_string(k) + ".htm";
    };
    std::string root;
    for (std::size_t k = 0; k < 5 && k < n; ++k) {
        root += "<a href=\"" + path(k) + "\">x</a>\n";
    }
    site["host"] = root;
    for (std::size_t k = 0; k < n; ++k) {
        std::string text;
        const std::size_t a = (k * 7 + 1) % n;
        const std::size_t b = (k * 13 + 5) % n;
        const std::size_t c = (k * 31 + 2) % n;
        text += "<a href=\"/" + path(a) + "\">a</a>";
        text += "<a href=\"../../" + path(b) + "#s\">b</a>";
        text += "<img src=\"/" + path(c) + "\">";
        text += "<a href=\"http://host/" + path(c) + "\">c</a>";
        text += "<a href=\"x.asp?k=" + std::to_string(k) + "\">q</a>";
        site["host/" + path(k)] = text;
    }
    return site;
}

TEST(CrawlTree, SameTreeAsLookingAtEveryNode) {
    const auto site = GeneratedSite(300);
    CrawlTree tree("host");
    Crawl(tree, site);
    const auto reference = ReferenceCrawl("host", site);
    const std::vector<Shown> shown = Show(tree);
    ASSERT_EQ(shown.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tree.Node(tree.IdAt(i)).address, reference[i].address);
        EXPECT_EQ(static_cast<std::size_t>(shown[i].depth), reference[i].depth);
    }
    EXPECT_GT(reference.size(), 300u);
}

TEST(CrawlTree, TenThousandPagesStayFast) {
    const auto site = GeneratedSite(10'000);
    CrawlTree tree("host");
    std::size_t fetched = 0;
    while (tree.HasNext()) {
        const std::size_t id = tree.Advance();
        const auto it = site.find(tree.Node(id).address);
        if (it == site.end()) {
            tree.MarkFailed(id, "Not Found");
            continue;
        }
        ++fetched;
        tree.MarkFetched(id);
        tree.AnalysePage(it->second);
    }
    EXPECT_EQ(DisplayOrder(tree), PreorderFromParents(tree));
    EXPECT_GE(fetched, 5'000u);
}

// A large page with many links, many duplicates and long values is analysed in one go; the
// number of pages added is known from how the page was made.
TEST(CrawlTree, LargePageIsAnalysedInOnePass) {
    std::string page;
    const std::size_t kLinks = 200'000;
    for (std::size_t k = 0; k < kLinks; ++k) {
        page += "<p>Some text around the link number " + std::to_string(k) + ".</p>";
        page += "<a href=\"p" + std::to_string(k % 50'000) + ".htm\">x</a>";
        page += "<img src=\"i" + std::to_string(k) + ".gif\">";
        page += "<a href=\"http://host/" + std::string(200, 'a') + ".asp?q\">";
    }
    page += "<a href=\"" + std::string(1'000'000, '.') + "../" + "\">";
    page += "<a href=\"" + std::string(100'000, 'x') + "\">";
    CrawlTree tree("host");
    tree.Advance();
    EXPECT_EQ(tree.AnalysePage(page), 50'000u);
    // A page made only of markers whose values run into each other.
    std::string markers;
    for (std::size_t k = 0; k < 500'000; ++k) {
        markers += "href=\"src=\"";
    }
    CrawlTree other("host");
    other.Advance();
    EXPECT_EQ(other.AnalysePage(markers), 0u);
    const LinkValues values = FindLinkValues(markers);
    EXPECT_EQ(values.href.size(), 500'000u);
}

// ---- Local paths ---------------------------------------------------------------------------

struct PathCase {
    std::string_view address;
    std::string_view start;
    std::string_view localPath;
    std::string_view pageFolder;
};

TEST(CrawlRules, LocalPathAndPageFolder) {
    const PathCase cases[] = {
        {"host", "host", "/r/site/", "/r/site/"},
        {"host/docs/a.htm", "host", "/r/site/docs/a.htm", "/r/site/docs/"},
        {"host/a.htm", "host", "/r/site/a.htm", "/r/site/"},
        {"host//docs///a.htm", "host", "/r/site/docs/a.htm", "/r/site/docs/"},
        {"host/a/p.asp?x=/y/z.htm", "host", "/r/site/a/p.asp", "/r/site/a/"},
        {"host/docs/a.htm", "host/docs", "/r/site/a.htm", "/r/site/"},
        {"host/a.htm", "host/", "/r/site/a.htm", "/r/site/"},
        // Only the start address at the front counts, so a second occurrence stays a name.
        {"host/host/a.htm", "host", "/r/site/host/a.htm", "/r/site/host/"},
        // Addresses that do not continue the start address have no place below the folder.
        {"hostile/a.htm", "host", "", ""},
        {"other/host/a.htm", "host", "", ""},
        {"host/x.htm", "host/docs", "", ""},
        {"host/docsextra/a.htm", "host/docs", "", ""},
        // A start address that names a page: its folder is the chosen folder.
        {"host/tutorial/index.html", "host/tutorial/index.html", "/r/site/index.html", "/r/site/"},
        {"host/tutorial/appetite.html", "host/tutorial/index.html", "/r/site/appetite.html",
         "/r/site/"},
        {"host/tutorial/a/b.htm", "host/tutorial/index.html", "/r/site/a/b.htm", "/r/site/a/"},
        {"host/other/b.htm", "host/tutorial/index.html", "", ""},
        {"host/search.asp?q=a/b", "host/search.asp?q=a/b", "/r/site/search.asp", "/r/site/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " from " + std::string(c.start));
        EXPECT_EQ(LocalPath(c.address, c.start, "/r/site/"), c.localPath);
        EXPECT_EQ(PageFolder(c.address, c.start, "/r/site"), c.pageFolder);
    }
    EXPECT_EQ(PageFile("/r/site/docs/", "a.htm"), "/r/site/docs/a.htm");
    EXPECT_EQ(PageFile("/r/site", "a.htm"), "/r/site/a.htm");
}

TEST(CrawlRules, StartPageName) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"welcome", "welcome.htm"}, {"index.html", "index.html"}, {"document.htm", "document.htm"},
        {"a.b.c", "a.b.c"},         {"docs", "docs.htm"},         {"welcome.", "welcome."},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(StartPageName(name), expected);
        EXPECT_EQ(HasExtension(name), name == expected);
    }
}

// ---- Staying below the chosen folder -------------------------------------------------------

struct ResolveCase {
    std::string path;
    bool wantFile;
    std::string expected;
    CrawlPathError error;
};

TEST(CrawlRules, ResolveBelowRoot) {
    using E = CrawlPathError;
    const std::string root = "/r/site/";
    const ResolveCase cases[] = {
        {"/r/site/a/b.htm", true, "/r/site/a/b.htm", E::None},
        {"/r/site/a/../b.htm", true, "/r/site/b.htm", E::None},
        {"/r/site/./a/./b.htm", true, "/r/site/a/b.htm", E::None},
        {"/r/site//a///b.htm", true, "/r/site/a/b.htm", E::None},
        {"/r/site/a/b/", false, "/r/site/a/b/", E::None},
        {"/r/site/", false, "/r/site/", E::None},
        {"/r/site", false, "/r/site/", E::None},
        {"/r/site/...", true, "/r/site/...", E::None},
        {"/r/site/..x.htm", true, "/r/site/..x.htm", E::None},
        // Percent signs are names like any other; nothing is decoded.
        {"/r/site/%2e%2e%2fx.htm", true, "/r/site/%2e%2e%2fx.htm", E::None},
        {"/r/site/%2e%2e/%2e%2e/x.htm", true, "/r/site/%2e%2e/%2e%2e/x.htm", E::None},
        {"/r/site/%252e%252e%252f", true, "/r/site/%252e%252e%252f", E::None},
        // Climbing out.
        {"/r/site/../x.htm", true, "", E::OutsideFolder},
        {"/r/site/a/../../x.htm", true, "", E::OutsideFolder},
        {"/r/site/a/b/../../../r/site/x.htm", true, "", E::OutsideFolder},
        {"/r/site/..", false, "", E::OutsideFolder},
        {"/r/site/./../site/x.htm", true, "", E::OutsideFolder},
        // Elsewhere from the start.
        {"/etc/passwd", true, "", E::OutsideFolder},
        {"/r/sitex/a.htm", true, "", E::OutsideFolder},
        {"/r/sit", false, "", E::OutsideFolder},
        {"r/site/a.htm", true, "", E::OutsideFolder},
        {"", true, "", E::OutsideFolder},
        {"x/r/site/a.htm", true, "", E::OutsideFolder},
        // Backslashes and control characters.
        {"/r/site/..\\x.htm", true, "", E::BadCharacter},
        {"/r/site/a\\..\\..\\x.htm", true, "", E::BadCharacter},
        {std::string("/r/site/a\0b.htm", 15), true, "", E::BadCharacter},
        {"/r/site/a\nb.htm", true, "", E::BadCharacter},
        {"/r/site/a\rb.htm", true, "", E::BadCharacter},
        {"/r/site/a\tb.htm", true, "", E::BadCharacter},
        {"/r/site/a\x7F.htm", true, "", E::BadCharacter},
        {"/r/site/a\x1B.htm", true, "", E::BadCharacter},
        // Lengths.
        {"/r/site/" + std::string(255, 'n'), true, "/r/site/" + std::string(255, 'n'), E::None},
        {"/r/site/" + std::string(256, 'n'), true, "", E::NameTooLong},
        {"/r/site/" + std::string(256, '.'), true, "", E::NameTooLong},
        // Nothing left for a file.
        {"/r/site/", true, "", E::NoFileName},
        {"/r/site/a/..", true, "", E::NoFileName},
        {"/r/site/./", true, "", E::NoFileName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CrawlPath got = ResolveBelowRoot(root, c.path, c.wantFile);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.path, c.expected);
        EXPECT_EQ(got.ok(), c.error == E::None);
    }
    std::string deep = root;
    while (deep.size() < 4100) {
        deep += std::string(100, 'd') + "/";
    }
    EXPECT_EQ(ResolveBelowRoot(root, deep + "x.htm", true).error, E::PathTooLong);
    EXPECT_EQ(ResolveBelowRoot("", "/a", true).error, E::OutsideFolder);
    EXPECT_EQ(ResolveBelowRoot("/r/site", "/r/site/a", true).path, "/r/site/a");
    EXPECT_EQ(CrawlPathErrorText(E::OutsideFolder), "Not below the chosen folder");
    EXPECT_EQ(CrawlPathErrorText(E::None), "");
}

struct PageFileCase {
    std::string_view address;
    std::string_view documentName;
    std::string_view expected;
    CrawlPathError error;
};

TEST(CrawlRules, ResolvePageFile) {
    using E = CrawlPathError;
    const PageFileCase cases[] = {
        {"host", "welcome.htm", "/r/site/welcome.htm", E::None},
        {"host/docs/a.htm", "a.htm", "/r/site/docs/a.htm", E::None},
        {"host/a/../b.htm", "b.htm", "/r/site/b.htm", E::None},
        {"host/../x.htm", "x.htm", "", E::OutsideFolder},
        {"host/a/../../x.htm", "x.htm", "", E::OutsideFolder},
        {"host/%2e%2e%2fx.htm", "%2e%2e%2fx.htm", "/r/site/%2e%2e%2fx.htm", E::None},
        {"host/a\\b/x.htm", "x.htm", "", E::BadCharacter},
        {"host/a\x01/x.htm", "x.htm", "", E::BadCharacter},
        {"other/x.htm", "x.htm", "", E::OutsideFolder},
        // The document name is one plain name.
        {"host/a.htm", "..", "", E::OutsideFolder},
        {"host/a.htm", ".", "", E::OutsideFolder},
        {"host/a.htm", "../../etc/passwd", "", E::OutsideFolder},
        {"host/a.htm", "a/b", "", E::OutsideFolder},
        {"host/a.htm", "", "", E::NoFileName},
        {"host/a.htm", "a\\b", "", E::BadCharacter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " as " + std::string(c.documentName));
        const CrawlPath got = ResolvePageFile(c.address, "host", "/r/site/", c.documentName);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.path, c.expected);
    }
    // Opening a node reads the file its fetch wrote.
    EXPECT_EQ(ResolveNodeFile("host/a/q.htm", "host", "/r/site/").path, "/r/site/a/q.htm");
    EXPECT_EQ(ResolveNodeFile("host/a/p.asp?x=1.htm", "host", "/r/site/").path, "/r/site/a/p.asp");
    EXPECT_EQ(ResolveNodeFile("host/../q.htm", "host", "/r/site/").error, E::OutsideFolder);
}

// Links written to climb out of the folder, read off a page the way the crawl reads them: every
// node either lands below the folder or is refused.
TEST(CrawlRules, TricksOnAPageStayBelowTheFolder) {
    const std::string page =
        R"(<a href="..././x1.htm"> <a href="....//....//x2.htm"> <a href="..%2f..%2fx3.htm">
           <a href="%2e%2e/%2e%2e/x4.htm"> <a href="..\..\x5.htm"> <a href="/..\x6.htm">
           <a href=".../x7.htm"> <a href="a/./../../x8.htm"> <a href="/etc/passwd.htm">
           <img src="//../x9.htm"> <img src="..../x10.htm"> <a href="./.././x11.htm">)";
    const std::string root = "/r/site/";
    for (const std::string_view start : {"host", "host/docs"}) {
        SCOPED_TRACE(std::string(start));
        CrawlTree tree(start);
        tree.Advance();
        ASSERT_GT(tree.AnalysePage(page), 5u);
        std::size_t refused = 0;
        for (std::size_t id = 1; id < tree.Count(); ++id) {
            const std::string& address = tree.Node(id).address;
            SCOPED_TRACE(address);
            EXPECT_EQ((address + "/").find("/./"), std::string::npos);
            EXPECT_EQ((address + "/").find("/../"), std::string::npos);
            const CrawlPath file = ResolvePageFile(address, start, root, DocumentName(address));
            if (!file.ok()) {
                ++refused;
                EXPECT_TRUE(file.path.empty());
                continue;
            }
            EXPECT_EQ(file.path.substr(0, root.size()), root);
            EXPECT_EQ(file.path.find("/../"), std::string::npos);
            EXPECT_EQ(file.path.find("/./"), std::string::npos);
            EXPECT_EQ(file.path.find("//"), std::string::npos);
            EXPECT_EQ(file.path.find('\\'), std::string::npos);
        }
        // Below a start address that is the host nothing can climb out; from host/docs the
        // links that climb to the host are refused (x8, x9 and x11).
        EXPECT_EQ(refused, start == "host" ? 0u : 3u);
    }
    // Dot segments are resolved before an address becomes a node, so "..." stays a name and no
    // node keeps a "." or ".." segment for the local path to resolve.
    EXPECT_EQ(ResolveLink("..././x.htm", LinkKind::Href, "host", "host"), "host/.../x.htm");
    EXPECT_EQ(ResolveLink("a/./../../x.htm", LinkKind::Href, "host", "host/a/b"), "host/a/x.htm");
    // An address that still holds them (typed as the start address) is checked all the same.
    EXPECT_EQ(ResolvePageFile("host/../x.htm", "host", root, "x.htm").error,
              CrawlPathError::OutsideFolder);
    EXPECT_EQ(ResolvePageFile("host/a/../x.htm", "host", root, "x.htm").path, "/r/site/x.htm");
}

}  // namespace
}  // namespace quillet
