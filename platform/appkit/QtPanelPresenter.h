// File panels as Qt's own (non-native) file dialogs: the same dialog under every desktop and
// offscreen, opened without blocking; a sheet is window-modal on its window, a panel on its own
// is modeless. A panel that chooses folders answers with the folder the user selected.
#pragma once

#include <QPointer>

#include <map>
#include <memory>

#include "platform/appkit/FilePanels.h"

class QFileDialog;

namespace appkit {

class QtPanelPresenter final : public PanelPresenter {
public:
    void begin(const std::shared_ptr<SavePanel>& panel) override;
    void orderOut(SavePanel& panel) override;

    // The dialog of a panel, not yet shown.
    static std::unique_ptr<QFileDialog> makeDialog(const SavePanel& panel, QWidget* parent);
    // The dialog showing a panel now; none when it does not show.
    QFileDialog* dialogFor(const SavePanel& panel) const;

private:
    struct Shown {
        QPointer<QFileDialog> dialog;
        QMetaObject::Connection finished;
    };
    std::map<const SavePanel*, Shown> shown_;
};

}  // namespace appkit
