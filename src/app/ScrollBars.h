#pragma once
// Scroll bars whose range may run below their minimum of 0: the program keeps
// the maximum it computed (negative when the picture is smaller than the
// viewport) while the bar itself never offers anything but 0 then.

#include <QScrollBar>
#include <cstdint>

int16_t ScrollMax(const QScrollBar* bar);
void SetScrollMax(QScrollBar* bar, int16_t max);
