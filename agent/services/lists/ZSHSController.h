#pragma once
// The agent's highlights-and-stars list: each of the four list operations
// runs here and then goes with the same records to the front end's twin; a
// front end that completes the handshake receives both lists whole. While no
// front end is attached the calls to the twin go nowhere.

#include "core/model/directory/ZVAbstractHSController.h"

class ZSHSController : public ZVAbstractHSController
{
    Q_OBJECT
public:
    explicit ZSHSController(QObject *parent = nullptr);

    void addStars(const QVariantList &records) override;
    void removeStars(const QVariantList &records) override;
    void addHighlights(const QVariantList &records) override;
    void removeHighlights(const QVariantList &records) override;

    // setHighlights: then setStars: on the twin, with the whole lists.
    void sendAllGlobalMessagesToClient();

private:
    void forward(const char *selector, const QVariantList &records);
};
