#pragma once
// The running line of the client's main window, without the widget.

namespace bv::client {

// The ticker: a label that runs right to left 1 pixel per tick and starts
// again beyond the right edge once it has wholly left the panel on the left.
class TickerModel {
public:
    explicit TickerModel(int left = 2) : m_left(left) {}
    int left() const { return m_left; }
    void setLeft(int left) { m_left = left; }
    // One tick for a label of labelWidth pixels in a panel panelWidth wide.
    void tick(int labelWidth, int panelWidth)
    {
        if (m_left < -labelWidth)
            m_left = panelWidth;
        else
            --m_left;
    }

private:
    int m_left;
};

} // namespace bv::client
