/*
 * Feeds INI text to IniDocument::parse and checks the document through serialize, get and set.
 * Parsing is tolerant, so a file may come back in a normalized form: CRLF line ends, no blank
 * lines, trimmed keys and values, and "=" as the separator. Entries before the first header belong
 * to a default section that is written first, without a header.
 */
#include "util/ini.hpp"

#include <gtest/gtest.h>

namespace mirel::util {
namespace {

// Parses and writes back unchanged: the writer's form of each input.
TEST(Ini, RoundTripBytes) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // The first ":" or "=" splits an entry, so "k:v=w" becomes key "k" with value "v=w". A line with
  // neither stays a key without a value and is written without "=", which is also how lines
  // starting with ";" or "#" survive.
  const Case cases[] = {
      {"lf", "[config]\nDreamcast.ContentPath = X\nother:1\n",
       "[config]\r\nDreamcast.ContentPath=X\r\nother=1\r\n"},
      {"crlf", "[config]\r\na=1\r\n\r\nb\r\n", "[config]\r\na=1\r\nb\r\n"},
      {"colon before equals", "[s]\nk:v=w\n", "[s]\r\nk=v=w\r\n"},
      {"default first, no header", "top=1\n[s]\nk=v\n", "top=1\r\n[s]\r\nk=v\r\n"},
      {"comment-like lines are entries",
       "; Supermodel Configuration File\n[Global]\n# note\nk=a;b # c\n",
       "; Supermodel Configuration File\r\n[Global]\r\n# note\r\nk=a;b # c\r\n"},
      {"repeated header continues the section", "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n",
       "[a]\r\nx=1\r\nz=3\r\n[b]\r\ny=2\r\n"},
      {"duplicate key: first place, last value", "[a]\nx=1\ny=2\nx=3\n", "[a]\r\nx=3\r\ny=2\r\n"},
      {"empty section keeps its header", "[a]\n[b]\nk=v\n", "[a]\r\n[b]\r\nk=v\r\n"},
      {"header name up to the last ]", "[ a]b ] tail\nk=v\n", "[a]b]\r\nk=v\r\n"},
      {"indented line is its own entry", "[a]\nk=v\n  more\n", "[a]\r\nk=v\r\nmore\r\n"},
      {"empty value and no value", "[a]\nk=\nj\n", "[a]\r\nk=\r\nj\r\n"},
      {"byte-order mark dropped", "\xEF\xBB\xBF[a]\nk=v\n", "[a]\r\nk=v\r\n"},
      {"unicode space trimmed", "[a]\n\xC2\xA0k = v\xE3\x80\x80\n", "[a]\r\nk=v\r\n"},
      {"case-sensitive keys", "[a]\nKey=1\nkey=2\n", "[a]\r\nKey=1\r\nkey=2\r\n"},
      {"explicit default header joins default", "[s]\nk=v\n[default]\nd=1\n",
       "d=1\r\n[s]\r\nk=v\r\n"},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    auto doc = IniDocument::parse(c.in);
    ASSERT_TRUE(doc) << c.name << ": " << doc.error();
    EXPECT_EQ(doc->serialize(), c.out) << c.name;
  }
}

TEST(Ini, RefusedInput) {
  // In order: a header without "]", an empty key, a key that is empty once trimmed, and a byte
  // that is not valid UTF-8.
  const std::string bad[] = {"[x\nk=v\n", "=x\n", "[a]\n : v\n", "[a]\nk=\xFF\n"};
  for (const auto& in : bad)
    EXPECT_FALSE(IniDocument::parse(in)) << in;
}

TEST(Ini, GetDistinguishesMissingEmptyAndNoValue) {
  auto doc = IniDocument::parse("[Global]\nempty=\nbare\nfull = a b \n");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->get("Global", "full"), IniDocument::Value("a b"));
  EXPECT_EQ(doc->get("Global", "empty"), IniDocument::Value(""));
  // The result is an optional inside an optional: the outer one says whether the key exists, the
  // inner one whether it has a value. Thus "bare" has only the outer, while "empty=" has both,
  // with an empty string.
  ASSERT_TRUE(doc->get("Global", "bare").has_value());
  EXPECT_FALSE(doc->get("Global", "bare")->has_value());
  EXPECT_FALSE(doc->get("Global", "missing").has_value());
  // Section names are case-sensitive, as keys are.
  EXPECT_FALSE(doc->get("global", "full").has_value());
}

TEST(Ini, SetReplacesInPlaceOrAppends) {
  auto doc = IniDocument::parse("a=1\n[config]\nx=1\nDreamcast.ContentPath = old\ny=2\n");
  ASSERT_TRUE(doc);
  doc->set("config", "Dreamcast.ContentPath", std::string("C:\\ROMs;D:\\More ROMs"));
  // A section that does not exist is appended at the end. Values given to set are written as they
  // are, spaces included, although parse would trim them when reading the file back.
  doc->set("new", "k", std::string(" v "));
  EXPECT_EQ(doc->serialize(),
            "a=1\r\n[config]\r\nx=1\r\nDreamcast.ContentPath=C:\\ROMs;D:\\More ROMs\r\ny=2\r\n"
            "[new]\r\nk= v \r\n");
}

} // namespace
} // namespace mirel::util
