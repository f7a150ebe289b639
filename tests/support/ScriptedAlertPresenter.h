#pragma once
// Stands in for every question the programs ask while it lives (alerts, open
// and save panels, one-line text prompts): records each in order and answers
// from one scripted queue (then with button 0, a cancelled panel or a
// cancelled prompt). Header-only, since the support library does not link
// the shared library.

#include "core/interface/windows/RBAlert.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

class ScriptedAlertPresenter : public RBAlertPresenter
{
public:
    // One answer of the queue. A plain number is a button index.
    struct Answer
    {
        Answer(int buttonIndex = 0) : button(buttonIndex) {}
        static Answer withSuppression(int buttonIndex, bool checked)
        {
            Answer answer(buttonIndex);
            answer.suppression = checked;
            return answer;
        }
        static Answer choosing(const QStringList &chosen)
        {
            Answer answer;
            answer.paths = chosen;
            return answer;
        }
        static Answer typing(const QString &typed)
        {
            Answer answer;
            answer.text = typed;
            return answer;
        }

        int button = 0;
        // The alert's suppression box as the "user" leaves it (unset: as shown).
        std::optional<bool> suppression;
        // A panel's choice; empty cancels.
        QStringList paths;
        // A prompt's text, ended with OK; unset cancels.
        std::optional<QString> text;
    };

    // One question as it was asked.
    struct Question
    {
        enum class Kind { Alert, Panel, Text };
        Kind kind = Kind::Alert;
        RBAlert alert;
        RBFilePanel panel;
        RBTextQuestion prompt;
    };

    ScriptedAlertPresenter() : m_previous(RBAlertPresenter::current()) { RBAlertPresenter::setCurrent(this); }
    ~ScriptedAlertPresenter() override { RBAlertPresenter::setCurrent(m_previous); }

    int present(const RBAlert &alert) override
    {
        alerts << alert;
        questions << Question{Question::Kind::Alert, alert, {}, {}};
        if (onPresent)
            onPresent(alert);
        const Answer answer = next();
        if (alert.showsSuppressionButton && answer.suppression)
            alert.suppressionChecked = *answer.suppression;
        return answer.button;
    }

    QStringList choosePaths(const RBFilePanel &panel) override
    {
        questions << Question{Question::Kind::Panel, {}, panel, {}};
        return next().paths;
    }

    bool askText(const RBTextQuestion &question, QString *value) override
    {
        questions << Question{Question::Kind::Text, {}, {}, question};
        const Answer answer = next();
        if (value)
            *value = answer.text.value_or(question.value);
        return answer.text.has_value();
    }

    QList<RBAlert> alerts;
    QList<Question> questions;
    QList<Answer> answers;
    // Runs while an alert is "shown" (to look at the state behind it).
    std::function<void(const RBAlert &)> onPresent;

private:
    Answer next() { return answers.isEmpty() ? Answer() : answers.takeFirst(); }

    RBAlertPresenter *m_previous;
};
