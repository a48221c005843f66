# Writes the bridge contract into a C++ source as one text constant.
# Usage: cmake -DINPUT=contract.json -DOUTPUT=contract_text.cc -P embed_contract.cmake
file(READ "${INPUT}" text)
file(WRITE "${OUTPUT}" "// Generated from host/rpc/contract.json; do not edit.\nnamespace quillon {\nextern const char* const kContractJson;\nconst char* const kContractJson = R\"quillon_contract(${text})quillon_contract\";\n}  // namespace quillon\n")
