# Writes OUT, a C++ source whose functions return the text of files as it
# stands, byte for byte: cmake -DOUT=x.cpp -DHEADER=a/b.h
# -DTEXTS="Name1=path1;Name2=path2" -P embed_text.cmake
set(source "// Made by the build from its files (cmake/embed_text.cmake): do not edit.\n")
string(APPEND source "#include \"${HEADER}\"\n")
foreach(text ${TEXTS})
    string(REPLACE "=" ";" parts "${text}")
    list(GET parts 0 name)
    list(GET parts 1 path)
    file(READ "${path}" content)
    if(content MATCHES "\\)quorvel\"")
        message(FATAL_ERROR "${path} holds the literal's end")
    endif()
    string(APPEND source "\nstd::string_view ${name}() {\n    return R\"quorvel(${content})quorvel\";\n}\n")
endforeach()
file(WRITE "${OUT}.new" "${source}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
