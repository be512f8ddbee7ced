// The names of a user's columns across the tools.
//
// A column is known by its header text (a quoted name without its quotes).
// memshade-cluster writes it under a name the viewer's default data format
// reads back as one field, and that written name is the column's name in the
// description file, the written data table, the viewer and memshade-render.
// Both tools take either name for a column: the written name of a header
// text is a function of it alone (cn_written), so a tool that only has the
// written names finds the column by the header text as well.
#pragma once

#include <string>
#include <vector>

// The name as a column name the viewer's default data format reads back:
// separators, blanks, line ends and zero bytes become '_', and so does a
// leading comment character and every character of a name of null-value
// characters only.  A name it leaves alone is its own written name, and
// cn_written(cn_written(s)) == cn_written(s).
std::string cn_written(const std::string &name);

// The names separated by ", ", for a message.
std::string cn_list(const std::vector<std::string> &names);

// head, then the names separated by ", " and wrapped before `width`
// characters, each further line indented by two blanks, without a final
// line feed.  Beyond `lines` lines the list is cut, ending in "... and N
// more".  lines >= 1.
std::string cn_wrapped(const std::string &head, const std::vector<std::string> &names, size_t width = 79,
                       size_t lines = 4);
