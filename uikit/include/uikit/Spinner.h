#pragma once
// A spinning activity indicator. Turning steps run on the main queue's
// clock, twelve a second, while it animates. Main thread.

#include <QWidget>

#include <cstdint>
#include <memory>

namespace uikit {

class Spinner : public QWidget {
    Q_OBJECT
public:
    enum class Style { medium = 100, large = 101 };
    explicit Spinner(Style style = Style::medium, QWidget* parent = nullptr);
    ~Spinner() override;
    Style style() const { return style_; }
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();
    int step() const { return step_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleStep();
    Style style_;
    bool animating_ = false;
    int step_ = 0;
    std::shared_ptr<std::uint64_t> generation_;
};

}  // namespace uikit
