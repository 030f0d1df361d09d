#pragma once

// The size at which a picture of w x h samples with the shape a : b is shown.
void GetDisplaySize(int* pWidth, int* pHeight, int w, int h, int a, int b);
