// The encodings menu every encoding pop-up shows: its groups and separators,
// the numbers its items carry, and that the text helpers convert with each.

#include "core/utilities/text/RBEncodingExtensions.h"
#include "gui/windows/dialogs/ZVNewConnectionEditor.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <gtest/gtest.h>

#include <memory>

namespace encodings_test {

namespace {

using RBStringEncoding::fromCF;

TEST(EncodingsMenu, GroupsSeparatorsAndItemNumbers)
{
    std::unique_ptr<QMenu> menu(ZVNewConnectionEditor::encodingsMenu());
    const QList<QAction *> actions = menu->actions();
    int items = 0;
    int separators = 0;
    QList<quint32> numbers;
    QHash<QString, quint32> byName;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        QAction *a = actions[i];
        if (a->isSeparator()) {
            ++separators;
            // Never two in a row, never first or last.
            ASSERT_GT(i, 0);
            ASSERT_LT(i, actions.size() - 1);
            EXPECT_FALSE(actions[i - 1]->isSeparator());
            continue;
        }
        ++items;
        bool ok = false;
        numbers.append(a->data().toUInt(&ok));
        EXPECT_TRUE(ok) << a->text().toStdString();
        EXPECT_TRUE(a->isEnabled());
        byName.insert(a->text(), numbers.last());
    }
    EXPECT_EQ(items, 47);
    EXPECT_EQ(separators, 13);
    EXPECT_EQ(ZVNewConnectionEditor::encodingGroups().size(), 14);
    EXPECT_EQ(numbers, ZVNewConnectionEditor::supportedEncodings());
    EXPECT_EQ(QSet<quint32>(numbers.begin(), numbers.end()).size(), 47) << "an encoding listed twice";

    struct Case
    {
        const char *name;
        quint32 number;
    };
    const Case cases[] = {
        {"Unicode (UTF-8)", 4},
        {"Japanese (Windows)", 8},
        {"Western (ISO Latin 9)", 0x8000020F},
        {"Western (Mac)", 30},
        {"Cyrillic (KOI8-R)", fromCF(0x0A02)},
        {"Traditional Chinese (Big5 HKSCS)", 0x80000A06},
        {"Thai (Windows)", fromCF(0x041D)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(byName.value(QString::fromLatin1(c.name)), c.number) << c.name;

    // The first entry of the menu and the group boundaries.
    EXPECT_EQ(actions.first()->text(), QStringLiteral("Unicode (UTF-8)"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions.last()->text(), QStringLiteral("Thai (Windows)"));
}

TEST(EncodingsMenu, EveryNumberButTheFourMacOnesHasAConverter)
{
    const QSet<quint32> macWithout = {fromCF(0x0004), fromCF(0x0006), fromCF(0x0005), fromCF(0x0015)};
    for (quint32 number : ZVNewConnectionEditor::supportedEncodings()) {
        EXPECT_EQ(RBStringEncoding::isSupported(number), !macWithout.contains(number)) << std::hex << number;
        // Whatever the number, plain text survives a round trip (the helpers fall back when needed).
        const QString text = QStringLiteral("hello #zerovan");
        const std::optional<QByteArray> bytes = RBEncodingExtensions::bestGuessData(text, number);
        ASSERT_TRUE(bytes.has_value()) << std::hex << number;
        EXPECT_EQ(RBEncodingExtensions::bestGuessString(*bytes, number), text) << std::hex << number;
    }
}

} // namespace

} // namespace encodings_test
