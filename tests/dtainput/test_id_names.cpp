// The ids incident.dat and socioeco.dat name segments and zones by, found where their readers read
// them, and renamed with nothing else of the text changing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SpanEdit.h"
#include "dtainput/IdNames.h"

namespace {

struct Case {
  const char* name;
  std::vector<CIdName> (*scan)(std::string_view);
  std::string text;
  std::vector<int> ids;  // the ids named, in the order of the text
  std::string renamed;   // the text with 2 as -3 and 16 as 4
};

// The texts of the names found, each where it stands.
std::vector<int> IdsOf(const std::vector<CIdName>& names, const std::string& text) {
  std::vector<int> ids;
  for (const CIdName& name : names) {
    EXPECT_EQ(std::stoi(text.substr(name.begin, name.end - name.begin)), name.id);
    ids.push_back(name.id);
  }
  return ids;
}

// A row per file and what its reader takes: comments, spacing and signs stay, a record read half
// (or after the reader stopped) names nothing to the runs and keeps its ids.
TEST(IdNames, TheIdsAreThoseTheReadersReadAndOnlyTheyChange) {
  const Case cases[] = {
      {"incidents", IncidentSegmentNames,
       "# segment start end factor\r\n{\r\n\t16\t27600\t29100\t0.50\t// ramps\r\n  /* two */ +2 1 2 .5 16 3 4 1.0\r\n}\r\n16 1 2 0.5\r\n",
       {16, 2, 16},
       "# segment start end factor\r\n{\r\n\t4\t27600\t29100\t0.50\t// ramps\r\n  /* two */ -3 1 2 .5 4 3 4 1.0\r\n}\r\n16 1 2 0.5\r\n"},
      {"an incident read half", IncidentSegmentNames, "{ 2 1 2 0.5\n 16 1 2 1 }", {2}, "{ -3 1 2 0.5\n 16 1 2 1 }"},
      {"no opening brace", IncidentSegmentNames, "2 1 2 0.5", {}, "2 1 2 0.5"},
      {"traveller classes", TravellerClassZoneNames,
       "# origin destination start end purpose information income share\n0 2 25200 26100 WO NI M 0.404\n"
       "2\t16 25200 26100 LE VI_2 H .5 % end\n",
       {0, 2, 2, 16},
       "# origin destination start end purpose information income share\n0 -3 25200 26100 WO NI M 0.404\n"
       "-3\t4 25200 26100 LE VI_2 H .5 % end\n"},
      {"a class the reader stops at", TravellerClassZoneNames, "2 0 1 2 WO NI M 0.4\n16 2 1 2 WO NI M 1\n2 2 1 2 WO NI M 0.1\n",
       {2, 0}, "-3 0 1 2 WO NI M 0.4\n16 2 1 2 WO NI M 1\n2 2 1 2 WO NI M 0.1\n"},
  };
  CIdRenaming renaming;
  renaming.Add(2, -3);
  renaming.Add(16, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CIdName> names = c.scan(c.text);
    EXPECT_EQ(IdsOf(names, c.text), c.ids);
    CSpanEdit edit(c.text);
    RenameIds(names, renaming, edit);
    EXPECT_EQ(edit.Text(), c.renamed);
  }
}

}  // namespace
