#pragma once
// A screen made of one widget tree: the controller shows `rootView` filling
// it and tells it the window's size class each time the screen appears and
// whenever the class changes while it is shown. Main thread.

#include <QPointer>
#include <functional>

#include "app/ViewController/QVRViewController.h"

namespace app {

class HostingController : public QVRViewController {
    Q_OBJECT
public:
    using TraitsChanged = std::function<void(const uikit::TraitCollection&)>;
    explicit HostingController(QWidget* rootView, TraitsChanged traitsChanged = {}, QWidget* parent = nullptr);
    QWidget* rootView() const { return rootView_; }

protected:
    void viewWillAppear() override;
    void willTransition(const uikit::TraitCollection& newCollection) override;

private:
    QPointer<QWidget> rootView_;
    TraitsChanged traitsChanged_;
};

}  // namespace app
