#include "library/model/kinds.h"
#include "library/model/kinds_internal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "library/model/kinds_mime.h"
#include "testutil/testutil.h"

namespace lumbra::library {

void PrintTo(const Detection& d, std::ostream* os) {
  *os << "{\"" << d.Kind << "\", \"" << d.MIME << "\"}";
}

namespace {

using namespace std::string_literals;

const std::string kPNG = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
const std::string kPDF = "%PDF-1.7\n"s;
const std::string kBinary = "\x00\x01\x02\x03garbage\xfe"s;

// An ISO media head with the given major brand.
std::string ftyp(const std::string& brand) {
  return "\0\0\0\x18"s + "ftyp" + brand + "\0\0\0\0isom"s;
}

TEST(SniffHeadTest, Rules) {
  struct Case {
    std::string name;
    std::string head;
    Detection want;
  };
  const std::vector<Case> cases = {
      {"no bytes", "", {"", ""}},
      {"png", kPNG, {"image", "image/png"}},
      {"jpeg", "\xff\xd8\xff\xe0"s, {"image", "image/jpeg"}},
      {"heic brand is a picture", ftyp("heic"), {"image", "image/heic"}},
      {"mp4 brand", ftyp("isom"), {"video", "video/mp4"}},
      {"quicktime", ftyp("qt  "), {"video", "video/quicktime"}},
      {"m4a", ftyp("M4A "), {"audio", "audio/mp4"}},
      {"m4b", ftyp("M4B "), {"audio", "audio/mp4"}},
      {"ftyp without brand",
       "\0\0\0\x08"
       "ftyp"s,
       {"video", "video/mp4"}},
      {"ftyp with 11 bytes",
       "\0\0\0\x08"
       "ftypM4A"s,
       {"video", "video/mp4"}},
      {"matroska", "\x1a\x45\xdf\xa3\x01"s, {"video", "video/x-matroska"}},
      {"avi", "RIFF\0\0\0\0AVI LIST"s, {"video", "video/x-msvideo"}},
      {"wave", "RIFF\0\0\0\0WAVEfmt "s, {"audio", "audio/wav"}},
      {"webp is a picture", "RIFF\0\0\0\0WEBPVP8 "s, {"image", "image/webp"}},
      {"aiff", "FORM\0\0\0\0AIFFCOMM"s, {"audio", "audio/aiff"}},
      {"aifc", "FORM\0\0\0\0AIFCCOMM"s, {"audio", "audio/aiff"}},
      {"id3", "ID3\x04\0"s, {"audio", "audio/mpeg"}},
      {"mpeg frame", "\xff\xfb\x90\x00"s, {"audio", "audio/mpeg"}},
      {"flac", "fLaC\0\0\0\x22"s, {"audio", "audio/flac"}},
      {"ogg", "OggS\0\x02"s, {"audio", "audio/ogg"}},
      {"caf", "caff\0\x01"s, {"audio", "audio/x-caf"}},
      {"pdf", kPDF, {"pdf", "application/pdf"}},
      {"woff", "wOFF\0\x01\0\0"s, {"font", "font/sfnt"}},
      {"woff2", "wOF2\0\x01\0\0"s, {"font", "font/sfnt"}},
      {"opentype", "OTTO\0\x0a"s, {"font", "font/sfnt"}},
      {"collection", "ttcf\0\x01"s, {"font", "font/sfnt"}},
      {"truetype", "\0\x01\0\0\0\x0c"s, {"font", "font/sfnt"}},
      {"swatches", "ASEF\0\x01\0\0"s, {"color", "application/x-adobe-ase"}},
      {"ole",
       "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\0"s,
       {"office", "application/x-ole-storage"}},
      // The standard's content sniffing for everything else.
      {"html doctype", "<!DOCTYPE html>\n<html>", {"web", "text/html"}},
      {"html after blanks, any case",
       " \r\n\t<HtMl lang=en>",
       {"web", "text/html"}},
      {"html paragraph", "<p>Hello</p>", {"web", "text/html"}},
      {"html comment", "<!-- x -->", {"web", "text/html"}},
      {"tag needs its end", "<pre>code</pre>", {"text", "text/plain"}},
      {"xml", "<?xml version=\"1.0\"?><note/>", {"text", "text/xml"}},
      {"svg is a picture",
       "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>",
       {"image", "image/svg+xml"}},
      {"plain text", "hello world\n", {"text", "text/plain"}},
      {"utf-8 text",
       "gr\xc3\xbc\xc3\x9f"
       "e",
       {"text", "text/plain"}},
      {"utf-16 mark", "\xfe\xff\0h\0i"s, {"text", "text/plain"}},
      {"utf-16 little-endian mark is no mpeg frame",
       "\xff\xfeh\0i\0"s,
       {"text", "text/plain"}},
      {"mpeg frame, layer I without checksum",
       "\xff\xff\x90\x00"s,
       {"audio", "audio/mpeg"}},
      {"binary", kBinary, {"", "application/octet-stream"}},
      {"zip", "PK\x03\x04\x14\0"s, {"", "application/zip"}},
      {"gzip", "\x1f\x8b\x08\0"s, {"", "application/x-gzip"}},
      {"postscript", "%!PS-Adobe-3.0\n", {"", "application/postscript"}},
      {"midi", "MThd\0\0\0\x06\0\x01"s, {"", "audio/midi"}},
      {"bitmap without its header", "BMjunk\0\0"s, {"", "image/bmp"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniffHead(c.head), c.want) << c.name;
  }
}

TEST(DetectTest, ExtensionThenContent) {
  const MimeTable none;
  const MimeTable builtin = MimeTable::Builtin();
  MimeTable desktop = MimeTable::Builtin();
  desktop.add("md", "text/markdown");
  desktop.add("ts", "video/mp2t");
  desktop.add("ttf", "application/x-font-ttf");

  struct Case {
    std::string name;
    const MimeTable* types;
    std::string ext;
    std::string head;
    Detection want;
  };
  const std::vector<Case> cases = {
      // A known extension decides the kind whatever the content.
      {"jpg holding png", &builtin, "jpg", kPNG, {"image", "image/jpeg"}},
      {"ts holding text", &desktop, "ts", "hello", {"video", "video/mp2t"}},
      {"ts holding text, no type", &none, "ts", "hello", {"video", ""}},
      // The system's type first, its parameters cut.
      {"css", &builtin, "css", "body {}", {"text", "text/css"}},
      {"html", &builtin, "html", "<p>", {"web", "text/html"}},
      {"markdown", &desktop, "md", "# Notes", {"text", "text/markdown"}},
      {"system ttf type",
       &desktop,
       "ttf",
       "\0\x01\0\0\0"s,
       {"font", "application/x-font-ttf"}},
      // Then the font table.
      {"ttf", &none, "ttf", "\0\x01\0\0\0"s, {"font", "font/ttf"}},
      {"ttc", &none, "ttc", "", {"font", "font/collection"}},
      {"dfont", &none, "dfont", kBinary, {"font", "application/x-dfont"}},
      // Then the sniffed type when it says the same kind, or no kind.
      {"markdown without a type",
       &none,
       "md",
       "# Notes",
       {"text", "text/plain"}},
      {"jpg holding png, no type", &none, "jpg", kPNG, {"image", "image/png"}},
      {"jpg holding pdf, no type", &none, "jpg", kPDF, {"image", ""}},
      {"keynote holding zip",
       &none,
       "key",
       "PK\x03\x04"s,
       {"office", "application/zip"}},
      {"empty known file", &none, "mp3", "", {"audio", ""}},
      // An unknown extension: the content decides.
      {"bin holding text",
       &none,
       "bin",
       "plain words\n",
       {"text", "text/plain"}},
      {"bin holding bytes",
       &none,
       "bin",
       kBinary,
       {"other", "application/octet-stream"}},
      {"bin holding pdf", &builtin, "bin", kPDF, {"pdf", "application/pdf"}},
      {"no extension, m4a", &none, "", ftyp("M4A "), {"audio", "audio/mp4"}},
      {"empty unknown file", &builtin, "qqq", "", {"other", ""}},
      {"unknown zip",
       &builtin,
       "zip",
       "PK\x03\x04"s,
       {"other", "application/zip"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detectWith(*c.types, c.ext, c.head), c.want) << c.name;
  }
}

TEST(DetectTest, HookKnowsExtensionsTheTableDoesNot) {
  SetExtKindHook([](std::string_view ext) -> std::optional<Kind> {
    if (ext == "blend" || ext == "jpg") return Kind("video");
    if (ext == "blank") return Kind("");
    return std::nullopt;
  });
  const MimeTable builtin = MimeTable::Builtin();
  // The hook's kind with the sniffed type.
  EXPECT_EQ(detectWith(builtin, "blend", kPNG),
            (Detection{"video", "image/png"}));
  EXPECT_EQ(detectWith(builtin, "blend", "BLENDER-v300"),
            (Detection{"video", "text/plain"}));
  // The table is asked first; what the hook does not know goes on by content.
  EXPECT_EQ(detectWith(builtin, "jpg", kPNG),
            (Detection{"image", "image/jpeg"}));
  EXPECT_EQ(detectWith(builtin, "xyz", kPNG),
            (Detection{"image", "image/png"}));
  // An empty kind from the hook is no answer: a detection always names one.
  EXPECT_EQ(detectWith(builtin, "blank", kBinary),
            (Detection{"other", "application/octet-stream"}));

  SetExtKindHook(nullptr);
  EXPECT_EQ(detectWith(builtin, "blend", kPNG),
            (Detection{"image", "image/png"}));
}

TEST(DetectTest, Files) {
  testutil::TempDir tmp;
  struct Case {
    std::string name;
    std::string content;
    Detection want;
  };
  const std::vector<Case> cases = {
      {"photo.JPG", kPNG, {"image", "image/jpeg"}},
      {"clip", ftyp("M4A "), {"audio", "audio/mp4"}},
      {"data.bin", "plain words\n", {"text", "text/plain"}},
      {"export.reg", "\xff\xfeW\0i\0n\0\r\0\n\0"s, {"text", "text/plain"}},
      {"random.bin",
       kBinary + std::string(600, '\x07'),
       {"other", "application/octet-stream"}},
      // Only the first 512 bytes count: the binary tail is never read.
      {"long.bin", std::string(512, 'a') + kBinary, {"text", "text/plain"}},
      {"empty.qqq", "", {"other", ""}},
      {"dir.d/report.PDF", "not a pdf at all", {"pdf", "application/pdf"}},
  };
  for (const auto& c : cases) {
    testutil::WriteFile(tmp.Join(c.name), c.content);
    EXPECT_EQ(Detect(tmp.Join(c.name)), c.want) << c.name;
  }

  // The platform's type for .md, else the sniffed one.
  testutil::WriteFile(tmp.Join("notes.md"), "# Trip\n\nDay one.\n");
  Detection md = Detect(tmp.Join("notes.md"));
  EXPECT_EQ(md.Kind, "text");
  std::string platform = MimeTable::System().lookup("md");
  EXPECT_EQ(md.MIME, platform.empty() ? "text/plain"
                                      : platform.substr(0, platform.find(';')));

  // A movie.ts is a video whatever it holds; a file that cannot be read
  // gives no bytes.
  testutil::WriteFile(tmp.Join("movie.ts"), "export const x = 1;\n");
  EXPECT_EQ(Detect(tmp.Join("movie.ts")).Kind, "video");
  EXPECT_EQ(Detect(tmp.Join("gone.qqq")), (Detection{"other", ""}));
}

TEST(DetectTest, FilesThatAreNotPlainFiles) {
  testutil::TempDir tmp;
  // A folder opens but gives no bytes; its name still decides.
  std::filesystem::create_directories(tmp.Join("album.pdf"));
  EXPECT_EQ(Detect(tmp.Join("album.pdf")),
            (Detection{"pdf", "application/pdf"}));
  // A pipe without a writer gives no bytes rather than waiting for one.
  ASSERT_EQ(::mkfifo(tmp.Join("pipe.qqq").c_str(), 0600), 0);
  EXPECT_EQ(Detect(tmp.Join("pipe.qqq")), (Detection{"other", ""}));
  // A link is read through to the file it names.
  testutil::WriteFile(tmp.Join("real.bin"), kPDF);
  std::filesystem::create_symlink(tmp.Join("real.bin"), tmp.Join("link"));
  EXPECT_EQ(Detect(tmp.Join("link")), (Detection{"pdf", "application/pdf"}));
}

TEST(KindOfExtTest, Names) {
  struct Case {
    std::string name;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"photo.JPG", "image"},
      {"/a/b/song.Mp3", "audio"},
      {"movie.ts", "video"},
      {"font.woff2", "font"},
      {"swatch.ase", "color"},
      {"page.webloc", "web"},
      {"sheet.numbers", "office"},
      {"main.go", "text"},
      {"archive.tar.gz", "other"},
      {"README", "other"},
      {"dir.jpg/file", "other"},
      {"trailing.", "other"},
      {".md", "text"},
      {"", "other"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KindOfExt(c.name), c.want) << c.name;
  }
}

// Every row of the extension table, written out here rather than taken from
// the code, so that a lost, moved or misspelt extension shows.
TEST(KindTableTest, EveryExtensionHasItsKind) {
  struct Row {
    std::string kind;
    std::string exts;
  };
  const Row kRows[] = {
      {"image",
       "jpg jpeg png gif webp heic heif avif bmp tif tiff svg ico icns psd raw "
       "dng cr2 cr3 nef arw raf orf rw2 jxl tga exr hdr"},
      {"video", "mp4 m4v mov mkv webm avi wmv flv mpg mpeg ts mts m2ts 3gp ogv"},
      {"audio",
       "mp3 m4a aac wav aif aiff flac ogg oga opus wma caf alac amr mid midi"},
      {"pdf", "pdf"},
      {"office",
       "doc docx xls xlsx ppt pptx pages numbers key odt ods odp csv tsv"},
      {"text",
       "txt md markdown rtf rtfd json yaml yml xml toml ini log go swift py js "
       "tsx jsx css scss c h cpp hpp java kt rs rb sh sql lua"},
      {"web", "html htm mhtml webarchive webloc url"},
      {"font", "ttf otf woff woff2 ttc otc dfont"},
      {"color", "ase aco clr"},
  };
  const MimeTable none;
  for (const Row& row : kRows) {
    std::istringstream exts(row.exts);
    for (std::string ext; exts >> ext;) {
      EXPECT_EQ(kindInTable(ext), row.kind) << ext;
      std::string upper = ext;
      for (char& c : upper) c = static_cast<char>(std::toupper(c));
      EXPECT_EQ(KindOfExt("/some/dir/File." + upper), row.kind) << upper;
      // The extension decides over content that says something else, and an
      // empty file still gets the table's kind.
      EXPECT_EQ(detectWith(none, ext, kBinary).Kind, row.kind) << ext;
      EXPECT_EQ(detectWith(none, ext, "").Kind, row.kind) << ext;
    }
  }
  // Near misses and common extensions the table leaves out.
  for (std::string ext : {"", "zip", "exe", "bin", "jpe", "htmlx", "tar", "gz",
                          "docm", "m4b", "wasm", "mjs", "JPG"}) {
    EXPECT_EQ(kindInTable(ext), std::nullopt) << ext;
  }
}

// The font table answers only when the system has no type for the
// extension, whatever the content says.
TEST(KindTableTest, FontTypesFillWhatTheSystemLacks) {
  struct Case {
    std::string ext, want;
  };
  const Case kCases[] = {
      {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttc", "font/collection"},   {"otc", "font/collection"},
      {"dfont", "application/x-dfont"},
  };
  const MimeTable none;
  MimeTable system;
  system.add("woff", "font/x-woff; q=1");
  for (const Case& c : kCases) {
    EXPECT_EQ(detectWith(none, c.ext, "wOFF\0\x01"s),
              (Detection{"font", c.want}))
        << c.ext;
  }
  EXPECT_EQ(detectWith(system, "woff", ""), (Detection{"font", "font/x-woff"}));
  // Without any type of its own, a known extension takes the sniffed type
  // only when the content says the same kind or no kind at all.
  EXPECT_EQ(detectWith(none, "aco", "plain words"), (Detection{"color", ""}));
  EXPECT_EQ(detectWith(none, "aco", kBinary),
            (Detection{"color", "application/octet-stream"}));
}

TEST(MIMETableTest, SharedMIMEGlobs) {
  MimeTable t = MimeTable::Builtin();
  t.addGlobs(
      "# generated\n"
      "80:text/html:*.html\n"
      "50:image/x-other-jpeg:*.jpg\n"
      "50:text/x-csrc:*.c:cs\n"
      "50:text/x-c++src:*.C:cs\n"
      "50:video/mp2t:*.ts\n"
      "50:text/vnd.trolltech.linguist:*.ts\n"
      "50:application/x-sharedlib:*.so.[0-9]*\n"
      "50:text/x-readme:README*\n"
      "40:image/x-upper:*.UPR\r\n"
      "broken line\n"
      "10:application/x-flagged:*.flg:cs,other:extra\n");
  struct Case {
    std::string ext;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"html", "text/html; charset=utf-8"},  // the program's own entry wins
      {"jpg", "image/jpeg"},
      {"c", "text/x-csrc"},  // a case-sensitive upper-case glob is skipped
      {"ts", "video/mp2t"},  // the heaviest, first listed entry wins
      {"so", ""},            // patterns with wildcards are skipped
      {"readme", ""},
      {"upr", "image/x-upper"},  // case-insensitive globs match lower case
      {"flg", "application/x-flagged"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.lookup(c.ext), c.want) << c.ext;
  }
}

TEST(MIMETableTest, MimeTypesFile) {
  MimeTable t;
  t.addTypes(
      "# comment line\n"
      "image/jpeg\t\t\tjpeg jpg jpe\n"
      "text/markdown  md markdown # a trailing note\n"
      "font/ttf TTF\n"
      "application/x-empty\n"
      "text/x-other md\n");
  EXPECT_EQ(t.lookup("jpe"), "image/jpeg");
  EXPECT_EQ(t.lookup("md"), "text/markdown");
  EXPECT_EQ(t.lookup("markdown"), "text/markdown");
  EXPECT_EQ(t.lookup("ttf"), "font/ttf");
  EXPECT_EQ(t.lookup("#"), "");
  EXPECT_EQ(t.lookup("note"), "");
}

}  // namespace
}  // namespace lumbra::library
