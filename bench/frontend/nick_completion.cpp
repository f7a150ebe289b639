// Tab completion in a channel of 50,000 members with accented and
// mixed-case nicknames, 30% of whom have spoken: the processor time of the
// first Tab on "al", of the next Tab, and of Tab on an empty line (the
// people who have spoken, newest first). Each must stay under 5 ms. Then
// 100,000 lines spoken by members at random while the chat is shown, as a
// flood brings them: the completion's share of a line must stay under 5 us,
// and a Tab after them offers the last speaker first. Then a net split of
// 2,000 members, and the Tab after it (under 200 ms). Then single changes
// between Tabs as a busy channel brings them (one member leaves, one joins,
// one is renamed, one listed anew in place): the median processor time of
// the Tab after each, against a Tab after nothing changed but the word;
// and of a Tab on an empty line after ten lines spoken.
// Also reported: the processor time of selecting the chat, which prepares
// the completion.
#include "bench/BenchSupport.h"

#include "core/link/RBIndexSet.h"
#include "core/model/directory/ZVAbstractIdentity.h"

#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/windows/input/HMVerticallyExpandingField.h"
#include "gui/windows/input/TQInputController.h"

#include <QApplication>
#include <QDateTime>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr int Members = 50000;

QVariantList members()
{
    static const char *const stems[] = {"al", "Al", "AL", "\u00c9mile", "\u00e9lodie", "Zo\u00eb", "\u00c7elik",
                                        "\u00c5ngstr\u00f6m", "Ren\u00e9e", "bob", "Bj\u00f6rn", "alb\u00e9rt"};
    QVariantList out;
    for (int i = 0; i < Members; ++i) {
        const QString nick = QString::fromUtf8(stems[i % std::size(stems)]) + QString::number(i);
        out.append(QVariantMap{{QStringLiteral("description"), QStringLiteral("p-%1").arg(i)},
                               {QStringLiteral("connectionUUID"), QStringLiteral("conn-0")},
                               {QStringLiteral("identityDictionary"),
                                QVariantMap{{QStringLiteral("description"), QStringLiteral("pid-%1").arg(i)},
                                            {QStringLiteral("nickname"), nick}}}});
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    prepareOffscreenFrontEnd(home);
    QApplication app(argc, argv);
    ZVManualScheduler delays;
    ZCController *hub = ZCController::shared();
    auto *connections = new ZCConnectionController();
    ZVUIGlobals::setConnectionController(connections);
    const QVariantMap chat{{QStringLiteral("description"), QStringLiteral("chat-0")},
                           {QStringLiteral("name"), QStringLiteral("#big")},
                           {QStringLiteral("isChannel"), true},
                           {QStringLiteral("status"), 2},
                           {QStringLiteral("userDictionaries"), members()},
                           {QStringLiteral("linesDictionary"),
                            QVariantMap{{QStringLiteral("pastcontent"), QVariantList{}},
                                        {QStringLiteral("content"), QVariantList{}}}}};
    connections->setConnectionDictionaries({QVariantMap{
        {QStringLiteral("description"), QStringLiteral("conn-0")},
        {QStringLiteral("nickname"), QStringLiteral("me")},
        {QStringLiteral("status"), 5},
        {QStringLiteral("consoleDictionary"),
         QVariantMap{{QStringLiteral("description"), QStringLiteral("console-0")}, {QStringLiteral("isConsole"), true}}},
        {QStringLiteral("channelDictionaries"), QVariantList{chat}}}});
    delays.runAll();
    auto *big = qobject_cast<ZVChannelUI *>(connections->connections().first()->channels().first());
    QRandomGenerator random(7);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int spoken = 0;
    for (ZVAbstractPerson *person : big->users())
        if (random.bounded(10) < 3) {
            qobject_cast<ZVPersonUI *>(person)->setLastSpokeDate(now.addSecs(-qint64(random.bounded(86400))));
            ++spoken;
        }

    TQInputController *input = TQInputController::shared();
    input->loadPreferences(input->defaults());
    const double selectStart = cpuSeconds();
    hub->setSelectedChannel(big);
    // What the program does between choosing the chat and the first key.
    QCoreApplication::processEvents();
    const double selecting = (cpuSeconds() - selectStart) * 1000.0;
    HMVerticallyExpandingField *line = input->inputView();
    const auto tab = [&] {
        const double start = cpuSeconds();
        input->doCommand(line, TQInputController::InsertTab, Qt::NoModifier);
        return (cpuSeconds() - start) * 1000.0;
    };

    // Lines spoken: each one sets its speaker's date, which the completion
    // follows once a Tab has prepared it; before that the dates alone, for
    // the completion's share.
    const QList<ZVAbstractPerson *> people = big->users().toList();
    constexpr int Lines = 100000;
    std::vector<ZVPersonUI *> speakers(Lines);
    for (int i = 0; i < Lines; ++i)
        speakers[size_t(i)] = qobject_cast<ZVPersonUI *>(people.at(random.bounded(int(people.size()))));
    const auto speak = [&](qint64 fromSecond) {
        const double start = cpuSeconds();
        for (int i = 0; i < Lines; ++i)
            speakers[size_t(i)]->setLastSpokeDate(now.addSecs(fromSecond + i));
        return (cpuSeconds() - start) * 1e6 / Lines;
    };
    const double bare = speak(-2 * qint64(Lines));
    for (ZVAbstractPerson *person : people) // as before
        qobject_cast<ZVPersonUI *>(person)->setLastSpokeDate(QDateTime());
    random = QRandomGenerator(7);
    for (ZVAbstractPerson *person : people)
        if (random.bounded(10) < 3)
            qobject_cast<ZVPersonUI *>(person)->setLastSpokeDate(now.addSecs(-qint64(random.bounded(86400))));

    line->setString(QStringLiteral("al"));
    QCoreApplication::processEvents(); // the line is laid out before the key
    const double first = tab();
    const QString afterFirst = line->string();
    QCoreApplication::processEvents();
    const double next = tab();
    const QString afterNext = line->string();
    line->setString(QString());
    QCoreApplication::processEvents();
    const double empty = tab();
    const QString afterEmpty = line->string();

    line->setString(QString());
    const double withCompletion = speak(1);
    QCoreApplication::processEvents();
    const double afterLines = tab();
    const QString lastSpeaker = speakers.back()->nickname();
    const QString afterSpeaking = line->string();
    const double perLine = withCompletion - bare;

    // A net split: 2,000 members quit one by one and come back one by one,
    // as the agent reports them; then a Tab reads the list again.
    constexpr int Split = 2000;
    const QList<ZVAbstractPerson *> splitting = big->users().toList().mid(0, Split);
    QObject kept; // the people come back: the chat must not dispose of them
    for (ZVAbstractPerson *person : splitting)
        person->setParent(&kept);
    const double splitStart = cpuSeconds();
    for (int i = 0; i < Split; ++i)
        big->removeUsersAtLocations(RBIndexSet(0));
    for (ZVAbstractPerson *person : splitting)
        big->insertUsers({person}, RBIndexSet(quint64(big->users().size())));
    const double perChange = (cpuSeconds() - splitStart) * 1e6 / (2 * Split);
    QCoreApplication::processEvents();
    line->setString(QStringLiteral("al"));
    const double afterSplit = tab();
    const QString afterSplitText = line->string();

    // One change at a time between Tabs, each kind in turn, as a busy
    // channel brings them; the Tab's word alternates so no candidates are
    // kept from the Tab before.
    constexpr int Singles = 41;
    QList<double> afterNothing, afterQuit, afterJoin, afterRename, afterReplace;
    int nextID = Members;
    bool singlesOk = true;
    const auto tabOn = [&](const char *word) {
        line->setCompletionMode(0); // as a key typed after the last Tab does
        line->setString(QString::fromUtf8(word));
        QCoreApplication::processEvents();
        return tab();
    };
    for (int i = 0; i < Singles; ++i) {
        const char *word = i % 2 ? "al" : "bo";
        afterNothing.append(tabOn(word));
        big->removeUsersAtLocations(RBIndexSet(quint64(random.bounded(int(big->users().size())))));
        afterQuit.append(tabOn(word));
        // Each new name is no other's prefix, so its Tab finds it alone.
        const QString nick = QStringLiteral("bob_new%1_").arg(nextID);
        big->insertUserDictionariesAtIndexes(
            {QVariantMap{{QStringLiteral("description"), QStringLiteral("p-%1").arg(nextID)},
                         {QStringLiteral("connectionUUID"), QStringLiteral("conn-0")},
                         {QStringLiteral("identityDictionary"),
                          QVariantMap{{QStringLiteral("description"), QStringLiteral("pid-%1").arg(nextID)},
                                      {QStringLiteral("nickname"), nick}}}}},
            RBIndexSet(quint64(big->users().size())));
        ++nextID;
        afterJoin.append(tabOn(nick.chopped(1).toUtf8().constData()));
        singlesOk = singlesOk && line->string() == nick;
        // (The split's members came back without their identities.)
        ZVAbstractPerson *renamed = nullptr;
        while (!renamed || !renamed->identity())
            renamed = big->users().at(random.bounded(int(big->users().size())));
        const QString newName = QStringLiteral("bo_renamed%1_").arg(i);
        renamed->identity()->setNickname(newName);
        afterRename.append(tabOn(newName.chopped(1).toUtf8().constData()));
        singlesOk = singlesOk && line->string() == newName;
        // The same person listed anew at its place, as a replacement.
        const quint64 at = quint64(random.bounded(int(big->users().size())));
        big->replaceUsersAtIndexes(RBIndexSet(at), {QVariant::fromValue<QObject *>(big->users().at(qsizetype(at)))});
        afterReplace.append(tabOn(word));
    }
    // A few lines between Tabs, as in a busy channel: the speaking order
    // takes in those who spoke. The last speaker comes first.
    QList<double> afterFewLines;
    qint64 second = 4 * qint64(Lines);
    for (int i = 0; i < Singles; ++i) {
        ZVPersonUI *speaker = nullptr;
        for (int j = 0; j < 10; ++j) {
            do // a nameless one would be offered as the empty word itself
                speaker = qobject_cast<ZVPersonUI *>(big->users().at(random.bounded(int(big->users().size()))));
            while (speaker->nickname().isEmpty());
            speaker->setLastSpokeDate(now.addSecs(++second));
        }
        afterFewLines.append(tabOn(""));
        singlesOk = singlesOk && line->string().startsWith(speaker->nickname());
    }
    const auto median = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    };

    QTextStream out(stdout);
    out << big->users().size() << " members, " << spoken << " have spoken\n";
    out << "selecting the chat (prepares the completion): " << selecting << " ms\n";
    out << "first Tab on \"al\":  " << first << " ms (limit 5 ms) -> " << afterFirst << "\n";
    out << "next Tab:           " << next << " ms (limit 5 ms) -> " << afterNext << "\n";
    out << "Tab on empty line:  " << empty << " ms (limit 5 ms) -> " << afterEmpty << "\n";
    out << Lines << " lines spoken: " << perLine << " us a line for the completion (limit 5 us; " << bare
        << " us without it)\n";
    out << Split << " quits and joins: " << perChange << " us each; then Tab on \"al\": " << afterSplit
        << " ms (limit 200 ms) -> " << afterSplitText << "\n";
    out << "median Tab after nothing / one quit / one join / one rename / one replacement: "
        << median(afterNothing) << " / " << median(afterQuit) << " / " << median(afterJoin) << " / "
        << median(afterRename) << " / " << median(afterReplace) << " ms" << (singlesOk ? "" : " (WRONG CANDIDATES)")
        << "\n";
    out << "median Tab on empty line after 10 lines spoken: " << median(afterFewLines) << " ms\n";
    out << "Tab on empty line after them: " << afterLines << " ms -> " << afterSpeaking << " (last speaker "
        << lastSpeaker << ")\n";
    const bool ok = first <= 5.0 && next <= 5.0 && empty <= 5.0 && afterFirst != QLatin1String("al")
                    && afterNext != afterFirst && !afterEmpty.isEmpty() && perLine <= 5.0
                    && afterSpeaking.startsWith(lastSpeaker) && afterSplit <= 200.0
                    && afterSplitText != QLatin1String("al") && singlesOk;
    out << (ok ? "within limits\n" : "OUT OF LIMITS\n");
    return ok ? 0 : 1;
}
