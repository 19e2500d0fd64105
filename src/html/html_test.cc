#include <gtest/gtest.h>

#include <string>

#include "html/node.h"
#include "html/parse.h"
#include "html/render.h"
#include "html/tree.h"

namespace lumbra::html {
namespace {

const Node* FirstElement(const Node* root, std::string_view tag) {
  const Node* found = nullptr;
  Walk(root, [&](const Node* n) {
    if (found == nullptr && n->data == tag) found = n;
    return found == nullptr;
  });
  return found;
}

TEST(ParseTest, RenderGivesTheStandardSerialisation) {
  struct Case {
    const char* name;
    const char* html;
    const char* body;  // the rendered children of body
  };
  const Case kCases[] = {
      {"text escaped", "<p>a &amp; b &lt;c&gt; \"d\"&nbsp;</p>",
       "<p>a &amp; b &lt;c&gt; \"d\"&nbsp;</p>"},
      {"attributes quoted and escaped", "<a href='x?a=1&b=\"2\"' title='<x>'>t</a>",
       "<a href=\"x?a=1&amp;b=&quot;2&quot;\" title=\"&lt;x&gt;\">t</a>"},
      {"void elements have no end tag", "<p>a<br>b<img src=x></p>",
       "<p>a<br>b<img src=\"x\"></p>"},
      {"script text raw", "<p>x</p><script>if (a < b && c) {}</script>",
       "<p>x</p><script>if (a < b && c) {}</script>"},
      {"style inside svg is not raw", "<svg><style>a&lt;b</style></svg>",
       "<svg><style>a&lt;b</style></svg>"},
      {"svg names keep their case", "<svg viewBox='0 0 1 1'><foreignObject></foreignObject></svg>",
       "<svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg>"},
      {"unknown element names kept", "<Kov-Card data-x=1>hi</Kov-Card>",
       "<kov-card data-x=\"1\">hi</kov-card>"},
      {"xlink attributes keep their prefix", "<svg><a xlink:href='#x'></a></svg>",
       "<svg><a xlink:href=\"#x\"></a></svg>"},
      {"comments kept", "<p>a<!-- note -->b</p>", "<p>a<!-- note -->b</p>"},
      {"leading line break of pre kept", "<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
      {"template content", "<p>y</p><template><p>x</p></template>",
       "<p>y</p><template><p>x</p></template>"},
  };
  for (const Case& c : kCases) {
    auto doc = Parse(c.html);
    ASSERT_TRUE(doc.has_value()) << c.name;
    const Node* body = FirstElement(doc->Root(), "body");
    ASSERT_NE(body, nullptr) << c.name;
    EXPECT_EQ(RenderChildren(body), c.body) << c.name;
  }
}

TEST(ParseTest, KeepsNamespacesAndDoctype) {
  auto doc = Parse(
      "<!DOCTYPE html><html lang=en><body><svg><title>s</title>"
      "<a xlink:href='#k'/></svg><math><mi>x</mi></math></body></html>");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->Root()->first_child->type, NodeType::kDoctype);
  EXPECT_EQ(Render(doc->Root()).substr(0, 15), "<!DOCTYPE html>");
  const Node* title = FirstElement(doc->Root(), "title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->ns, Namespace::kSVG);
  EXPECT_FALSE(title->Is("title"));
  const Node* a = title->next;
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->attrs.size(), 1u);
  EXPECT_EQ(a->attrs[0].ns, "xlink");
  EXPECT_EQ(a->attrs[0].key, "href");
  EXPECT_EQ(Attr(a, "href"), "");  // a namespaced attribute is not a plain one
  EXPECT_EQ(FirstElement(doc->Root(), "mi")->ns, Namespace::kMathML);
}

TEST(ParseFragmentTest, ParsesInADivContext) {
  auto doc = ParseFragment("<td>cell</td><p>one<p>two");
  ASSERT_TRUE(doc.has_value());
  // A td outside a table is dropped by the parser, its text kept.
  EXPECT_EQ(RenderChildren(doc->Root()), "cell<p>one</p><p>two</p>");
}

TEST(TreeTest, AttributesAreFoundIgnoringCase) {
  auto doc = ParseFragment("<p ID=a Class='x  yy' data-k=1 data-K2=2>t</p>");
  ASSERT_TRUE(doc.has_value());
  Node* p = doc->Root()->first_child;
  EXPECT_EQ(Attr(p, "Id"), "a");
  EXPECT_TRUE(HasClass(p, "yy"));
  EXPECT_FALSE(HasClass(p, "y"));
  SetAttr(p, "ID", "b");
  SetAttr(p, "title", "t");
  p->attrs.push_back({"xml", "id", "ns"});
  p->attrs.push_back({"", "ID", "again"});
  DelAttr(p, "id");
  EXPECT_EQ(Render(p),
            "<p class=\"x  yy\" data-k=\"1\" data-k2=\"2\" title=\"t\" "
            "xml:id=\"ns\">t</p>");
}

TEST(TreeTest, WalkSkipsChildrenOnFalseAndTextOfJoinsText) {
  auto doc = ParseFragment("<div>a<nav>b<i>c</i></nav><p>d<!--x-->e</p></div>");
  ASSERT_TRUE(doc.has_value());
  std::string seen;
  Walk(doc->Root(), [&](const Node* n) {
    seen += n->data + ",";
    return n->data != "nav";
  });
  EXPECT_EQ(seen, "div,nav,p,");
  EXPECT_EQ(TextOf(doc->Root()), "abcde");
}

// A tree far deeper than any stack: every operation runs in a loop.
TEST(TreeTest, DeepTreesNeedNoStack) {
  constexpr int kDepth = 1'000'000;
  Document doc;
  Node* n = doc.Root();
  for (int i = 0; i < kDepth; ++i) {
    Node* child = doc.NewNode(NodeType::kElement, "div");
    AppendChild(n, child);
    n = child;
  }
  AppendChild(n, doc.NewNode(NodeType::kText, "x"));
  int elements = 0;
  Walk(static_cast<const Node*>(doc.Root()), [&](const Node*) {
    ++elements;
    return true;
  });
  EXPECT_EQ(elements, kDepth);
  EXPECT_EQ(TextOf(doc.Root()), "x");
  Document copy = CloneDocument(doc);
  EXPECT_EQ(copy.NodeCount(), doc.NodeCount());
  std::string out = Render(copy.Root());
  EXPECT_EQ(out.size(), kDepth * (5 + 6) + 1u);
  EXPECT_EQ(out.substr(kDepth * 5 - 5, 7), "<div>x<");
}

TEST(TreeTest, CopyAndDetachKeepOrder) {
  auto doc = ParseFragment("<ul><li>1</li><li>2<b>!</b></li><li>3</li></ul>");
  ASSERT_TRUE(doc.has_value());
  Node* ul = doc->Root()->first_child;
  Node* copy = CopyTree(*doc, ul->first_child->next);
  Detach(ul->first_child->next);
  InsertBefore(ul, copy, ul->first_child);
  AppendChild(ul, doc->NewNode(NodeType::kComment, "end"));
  EXPECT_EQ(Render(ul),
            "<ul><li>2<b>!</b></li><li>1</li><li>3</li><!--end--></ul>");
}

}  // namespace
}  // namespace lumbra::html
