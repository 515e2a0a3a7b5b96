# PDF pages are rendered with poppler's C++ interface, in a module of its own
# that the program loads on its first document (Pdf.cpp).
find_package(PkgConfig REQUIRED)
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
add_library(sorvane_pdf MODULE ${CMAKE_SOURCE_DIR}/src/OsLayer/Linux/PdfModule/PopplerPdf.cpp
            ${CMAKE_SOURCE_DIR}/src/OsLayer/Linux/Memory.cpp)
target_include_directories(sorvane_pdf PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(sorvane_pdf PRIVATE PkgConfig::POPPLER_CPP)
set_target_properties(sorvane_pdf PROPERTIES OUTPUT_NAME sorvane_pdf PREFIX lib LIBRARY_OUTPUT_DIRECTORY
                      ${CMAKE_BINARY_DIR} CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(${OSLAYER_TARGET} PRIVATE SORVANE_PDF_MODULE_PATH="$<TARGET_FILE:sorvane_pdf>")
target_link_libraries(${OSLAYER_TARGET} PRIVATE ${CMAKE_DL_LIBS})
# Whatever links the layer may open a document, so the module is always built.
add_dependencies(${OSLAYER_TARGET} sorvane_pdf)
