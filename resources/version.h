// The module's version: the numbers and texts that the Windows resource script and the code both
// read, and the version data as the Linux module stores it in its resource section.
#pragma once

#define RUZERIZ_FILE_VERSION 1, 0, 0, 0
#define RUZERIZ_FILE_VERSION_TEXT "1.0.0.0"
#define RUZERIZ_PRODUCT_VERSION 4, 0, 0, 0
#define RUZERIZ_PRODUCT_VERSION_TEXT "4.0.0.0"
#define RUZERIZ_FILE_DESCRIPTION "Turnvale video effect: Ruzeriz, a snapshot of the video"
#define RUZERIZ_PRODUCT_NAME "Ruzeriz"
// The Windows module's notices of the outside libraries compiled into it: their copyright lines,
// the IJG's required statement, then the terms of the 3-clause BSD licence (libjpeg-turbo) and of
// the MIT licence (libdeflate), each with its disclaimer. A resource string takes "" for a quote.
#define RUZERIZ_LEGAL_COPYRIGHT "JPEG: libjpeg-turbo, copyright (C) 1991-2020 Thomas G. Lane, Guido Vollbeding; copyright (C) 2009-2023 D. R. Commander. This software is based in part on the work of the Independent JPEG Group. PNG: libdeflate, copyright 2016 Eric Biggers."
#define RUZERIZ_LICENCE_NOTICES "libjpeg-turbo is used under the IJG License and the Modified (3-clause) BSD License: Redistribution and use in source and binary forms, with or without modification, are permitted provided that the following conditions are met: - Redistributions of source code must retain the above copyright notice, this list of conditions and the following disclaimer. - Redistributions in binary form must reproduce the above copyright notice, this list of conditions and the following disclaimer in the documentation and/or other materials provided with the distribution. - Neither the name of the libjpeg-turbo Project nor the names of its contributors may be used to endorse or promote products derived from this software without specific prior written permission. THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS ""AS IS"", AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDERS OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE. libdeflate is used under the MIT License: Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated documentation files (the ""Software""), to deal in the Software without restriction, including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, subject to the following conditions: The above copyright notice and this permission notice shall be included in all copies or substantial portions of the Software. THE SOFTWARE IS PROVIDED ""AS IS"", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE."

#if !defined(RC_INVOKED)
#include <stdint.h>

namespace resources {

inline constexpr uint32_t kVersionSignature = 0xFEEF04BD;
inline constexpr uint32_t kFileVersion[4] = {RUZERIZ_FILE_VERSION};
inline constexpr uint32_t kProductVersion[4] = {RUZERIZ_PRODUCT_VERSION};
inline constexpr char kFileDescription[] = RUZERIZ_FILE_DESCRIPTION;
inline constexpr char kProductName[] = RUZERIZ_PRODUCT_NAME;

// Versions are packed as two words each: major << 16 | minor, then build << 16 | revision.
struct ModuleVersion {
    uint32_t signature;
    uint32_t fileVersionMS;
    uint32_t fileVersionLS;
    uint32_t productVersionMS;
    uint32_t productVersionLS;
    char description[96];
    char productName[32];
};
static_assert(sizeof(ModuleVersion) == 148);

}  // namespace resources
#endif
