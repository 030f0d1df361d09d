// The shapes and sizes of pictures.
#pragma once

#include "platform/win.h"

// Divides both by their greatest common divisor; leaves them as they are when the smaller is below 2.
void ReduceFraction(int* pNumerator, int* pDenominator);

// The size at which a picture of w x h samples, each of the shape a : b, is shown. A ratio with a zero in it counts as
// square samples.
void GetDisplaySize(int* pWidth, int* pHeight, int w, int h, int a, int b);

// The shape x : y of each sample of a w x h picture that is shown at displayWidth x displayHeight, reduced.
void GetPixelAspect(int* pX, int* pY, int w, int h, int displayWidth, int displayHeight);

// The picture aspect of an MPEG video header's aspect code (ISO/IEC 13818-2 for MPEG-2, 11172-2 for MPEG-1), as two
// numbers in the ratio of the shown picture: the display ratio for MPEG-2 codes 2 to 4, else the picture's own size.
void GetMpegDisplaySize(int width, int height, int* pWidth, int* pHeight, BOOL bMpeg2, int aspectCode);

// The aspect that the code gives: a display ratio (*pbPixelAspect FALSE) for MPEG-2 codes 2 to 4, the sample shape of
// the MPEG-1 table for MPEG-1 (0 : 0 for the forbidden code 15), else 1 : 1 as a sample shape.
void GetMpegAspectRatio(BOOL* pbPixelAspect, int* pX, int* pY, BOOL bMpeg2, int aspectCode);

// Copies rows of |rowBytes| bytes between two pictures whose rows lie the strides apart; a negative stride runs
// upwards. -1 when a pointer is null, else 0.
int CopyRows(const BYTE* source, int sourceStride, BYTE* destination, int destinationStride, int rows, int rowBytes);
