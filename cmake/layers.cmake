# The layer order of the tree: the one written statement of which package may use which.
#
# HOV_LAYERS names the layers, lowest first. A project library (or test, or executable) may
# link only libraries of its own layer or a lower one; hov.cmake checks every edge at configure
# time and stops with an error naming both targets and their layers.
#
# HOV_LAYER_PREFIXES maps directory prefixes (relative to the source root) to layers. A target
# takes the layer of the longest prefix that covers its directory, so a new package under a
# known prefix needs no edit here; a finer prefix is only for a package that sits lower or
# higher than its neighbours (for example a utility that needs the file-system types).
# Schema libraries take the directory of their .proto file, so proto/google/rpc/status.proto
# is "proto/google/rpc".
#
# Libraries under testing/ are test-only: every test may link them, no product target may.

set(HOV_LAYERS
  # The process base: formatter, errors, contexts, tasks, logger, flags, files.
  base
  # The few small schemas the layers below the schema layer read (RPC status and details, the
  # workspace state of version control); light enough for low layers to include.
  base_schemas
  # Process utilities: status values, detached contexts, retries, caches, safe archives and
  # texts, the Bash parser.
  process
  # Shared utilities: error reports, telemetry utilities, transports, encodings, and the small
  # stores and readers the engine shares (credential store, workflow front matter).
  utils
  # File system, workspaces, radix trees, ignore rules, version control.
  fs
  # The schemas and the helpers that need little more than them.
  schemas
  # What the engine's packages share: the trajectory view and rehydration, artifacts, media
  # codecs and compression, the executor framework's contracts, diff and chat helpers of the
  # language server, the credential side of the sandbox proxy, shell command rules.
  engine_shared
  # The engine's utility packages and what builds on their error types (experiment flags, the
  # telemetry client).
  engine_utils
  # The engine.
  engine
  # The language server.
  language_server
  # Front ends, the program's entry, benchmarks and test fixtures.
  front_ends)

set(HOV_LAYER_PREFIXES
  "src/base=base"

  "proto/google=base_schemas"
  "proto/devtools/wyrp=base_schemas"

  "src/util=process"
  "src/context=process"
  "src/security=process"
  "src/shell=process"

  "src/utils=utils"

  "src/fs=fs"
  "src/radix=fs"
  "src/gitignore=fs"
  "src/vcs=fs"
  "src/utils/presence=fs"
  "src/utils/proto_utils=fs"
  "src/utils/authstore=fs"

  "proto=schemas"
  "src/schema=schemas"
  "src/language_server/api=schemas"
  "src/interactions=schemas"
  "src/protosanitizer=schemas"
  "src/utils/telemetryutil/redact=schemas"

  "src/media=engine_shared"
  "src/terminal=engine_shared"
  "src/pellix_coder/framework=engine_shared"
  "src/noctra/trajectory=engine_shared"
  "src/noctra/shared=engine_shared"
  "src/noctra/messages=engine_shared"
  "src/noctra/renderinfo=engine_shared"
  "src/noctra/rehydration=engine_shared"
  "src/noctra/artifacts=engine_shared"
  "src/noctra/command/sandboxproxy=engine_shared"
  "src/language_server/chat=engine_shared"
  "src/language_server/diff_action=engine_shared"
  "src/language_server/edit_distance=engine_shared"

  "src/noctra/utils=engine_utils"
  "src/experiments=engine_utils"
  "src/utils/telemetryinterface=engine_utils"

  "src/noctra=engine"
  "src/pellix_coder=engine"

  "src/language_server=language_server"

  "src/cmd=front_ends"
  "src/cli=front_ends"
  "bench=front_ends"
  "testing=front_ends")

# Directories whose libraries only tests may link, and the other directories whose targets may
# link them too (benchmarks use the tests' fixtures and fake servers).
set(HOV_TEST_ONLY_PREFIXES "testing")
set(HOV_TEST_ONLY_USER_PREFIXES "bench")
