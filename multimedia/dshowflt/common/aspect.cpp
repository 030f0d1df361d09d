#include "common/aspect.h"

#include "platform/win.h"

void GetDisplaySize(int* pWidth, int* pHeight, int w, int h, int a, int b)
{
    *pWidth = a > b ? MulDiv(w, a, b) : w;
    *pHeight = a < b ? MulDiv(h, b, a) : h;
}
