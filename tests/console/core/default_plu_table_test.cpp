// The default PLU table as the widgets get it: its shape, its PLU numbers and
// the names that are fixed.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "console/core/default_plu_table.h"

namespace {

// The ranges in HoldsThePluNumbersInTableOrder add up to the same number: 4 + 23 + 6 + 25 + 5 + 25
// + 4 + 39 + 5 + 6 + 9 + 10 + 16 = 177.
constexpr qsizetype dataLineCount = 177;

// The lines before the last, empty one.
QStringList dataLines() {
    // For example "a\n\n" splits into "a", "" and "", and dropping two pieces leaves "a".
    QStringList lines = console::defaultPluTable().split(u'\n');
    // Every line, the empty last one too, ends in "\n": the split leaves an
    // empty piece after it.
    if (lines.size() >= 2)
        lines.resize(lines.size() - 2);
    return lines;
}

// toInt gives 0 for text that is no number, so a malformed field shows up as PLU 0, which no
// expected range holds.
int pluOf(const QString& line) {
    return line.left(6).trimmed().toInt();
}

// The name field without the spaces after the name.
std::string nameOf(const QString& line) {
    // Position 7 is past the six number columns and the one space after them.
    QString name = line.mid(7);
    // Only spaces at the end go; those inside stay, so "CAFETARIA    001...." keeps its four.
    while (name.endsWith(u' '))
        name.chop(1);
    return name.toStdString();
}

TEST(DefaultPluTable, HasItsDataLinesAndAFinalEmptyLine) {
    const QString table = console::defaultPluTable();
    // One line break for each data line and one for the empty line: 178 in all.
    EXPECT_EQ(table.count(u'\n'), dataLineCount + 1);
    EXPECT_TRUE(table.endsWith(QStringLiteral("\n\n")));
    EXPECT_FALSE(table.contains(u'\r'));
    for (const QString& line : dataLines())
        EXPECT_FALSE(line.isEmpty());
}

TEST(DefaultPluTable, HoldsThePluNumbersInTableOrder) {
    // Both ends of a range count, so {1, 4} stands for four numbers, and the gap before {6, 28}
    // means that there is no PLU 5.
    const std::vector<std::pair<int, int>> ranges = {
        {1, 4},     {6, 28},    {50, 55},   {100, 124}, {150, 154}, {200, 224},  {250, 253},
        {300, 338}, {350, 354}, {450, 455}, {600, 608}, {951, 960}, {3040, 3055}};
    std::vector<int> expected;
    for (const auto& [first, last] : ranges)
        for (int plu = first; plu <= last; ++plu)
            expected.push_back(plu);
    // Checks the ranges typed above against the line count first, so that a slip in them isn't
    // taken for a fault in the table.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(dataLineCount));

    std::vector<int> numbers;
    for (const QString& line : dataLines())
        numbers.push_back(pluOf(line));
    // Comparing vectors makes order and repeats count: a swapped, doubled or lost line fails.
    EXPECT_EQ(numbers, expected);
}

TEST(DefaultPluTable, EveryLineIsANumberInSixColumnsASpaceAndANameOfAtMostTwenty) {
    for (const QString& line : dataLines()) {
        SCOPED_TRACE(line.toStdString());
        // The number is read and written again right-aligned, so "    15" passes while "000015" or
        // "15    " fails, as does a field that reads as 0 without being one.
        EXPECT_EQ(line.left(6), QString::number(pluOf(line)).rightJustified(6, u' '));
        // Has to stop the test when it fails, because at(6) below needs that position to exist.
        ASSERT_GT(line.size(), 7);
        EXPECT_EQ(line.at(6), u' ');
        // Takes in any spaces after the name, which nameOf would drop.
        EXPECT_LE(line.size() - 7, 20);
    }
}

TEST(DefaultPluTable, OnlyTwelveRowsHaveNamesLongerThanSixteen) {
    // Rows are gathered by PLU number, so a failure prints which ones differ. The length is taken
    // without the trailing spaces: PLU 124, "PURE COM ALMONDEGAS", counts 19.
    std::set<int> longNames;
    for (const QString& line : dataLines())
        if (nameOf(line).size() > 16)
            longNames.insert(pluOf(line));
    EXPECT_EQ(longNames,
              (std::set<int>{105, 121, 124, 600, 601, 602, 603, 604, 605, 606, 607, 608}));
}

struct QuotedName {
    int plu;
    const char* name;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// QuotedName; without it a failure would print the struct's raw bytes.
void PrintTo(const QuotedName& q, std::ostream* os) {
    *os << q.plu;
}

class DefaultPluTableName : public testing::TestWithParam<QuotedName> {};

TEST_P(DefaultPluTableName, IsExact) {
    const QStringList lines = dataLines();
    const int plu = GetParam().plu;
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [plu](const QString& l) { return pluOf(l) == plu; });
    // Stops here when no row has the number, since the end iterator must not be dereferenced
    // below.
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(nameOf(*line), GetParam().name);
}

// The last argument names each test after its PLU number. GoogleTest wants these names unique, so
// a PLU can be listed only once here.
INSTANTIATE_TEST_SUITE_P(
    Rows, DefaultPluTableName,
    testing::Values(
        QuotedName{10, "AGUA"}, QuotedName{15, "COLA"}, QuotedName{100, "BACALHAU"},
        QuotedName{124, "PURE COM ALMONDEGAS"}, QuotedName{150, "PUDIM"}, QuotedName{250, "CAFE"},
        QuotedName{450, "CHEIO"}, QuotedName{451, "COM GELO"}, QuotedName{452, "SEM GELO"},
        QuotedName{453, "BEM PASSADO"}, QuotedName{454, "MAL PASSADO"}, QuotedName{455, "CURTO"},
        QuotedName{600, "CAFETARIA    001...."}, QuotedName{601, "VINHOS       050...."},
        QuotedName{602, "PEIXES       100...."}, QuotedName{603, "CARNES       108...."},
        QuotedName{604, "SOBREMESAS   150...."}, QuotedName{605, "WHISKEYS     200...."},
        QuotedName{606, "CAFETARIA    250...."}, QuotedName{607, "LICOR/AGUARD 300...."},
        QuotedName{608, "MENSAGENS    450...."}, QuotedName{3040, "Pedir"},
        QuotedName{3041, "Anular"}, QuotedName{3042, "Subtotal"}, QuotedName{3043, "Conta"},
        QuotedName{3044, "Transf."}, QuotedName{3045, "Pag. Parcial"}, QuotedName{3046, "Outros"},
        QuotedName{3047, "Desconto"}, QuotedName{3048, "Comando"}, QuotedName{3050, "Hardware"},
        QuotedName{3051, "Config."}, QuotedName{3052, "Software Ver."},
        QuotedName{3053, "Receber PLU"}, QuotedName{3054, "Teste Rec."},
        QuotedName{3055, "Teste Emi."}),
    [](const auto& info) { return std::to_string(info.param.plu); });

} // namespace
