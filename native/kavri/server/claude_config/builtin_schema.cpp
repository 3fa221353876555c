#include "kavri/server/claude_config/builtin_schema.hpp"

namespace kavri::server::claude_config {

// Our own description of Claude Code's settings.json, covering the keys the CLI itself reads; the copy at
// the public schema store replaces it whenever that can be fetched.
const std::string_view kBuiltinClaudeSettingsSchema = R"schema(
{
  "$schema": "http://json-schema.org/draft-07/schema#",
  "$id": "https://json.schemastore.org/claude-code-settings.json",
  "title": "Claude Code Settings",
  "description": "The user and project settings files of the Claude Code command-line tool.",
  "allowTrailingCommas": false,
  "additionalProperties": true,
  "type": "object",
  "$defs": {
    "permissionRule": {
      "type": "string",
      "description": "A tool name, optionally with a specifier in parentheses, for example \"Bash(npm run test:*)\" or \"Read(./secrets/**)\"."
    },
    "hookCommand": {
      "type": "object",
      "description": "One hook: a program to run, or a prompt for a model to judge.",
      "properties": {
        "type": {
          "type": "string",
          "enum": [
            "command",
            "prompt",
            "agent"
          ]
        },
        "command": {
          "type": "string",
          "description": "The shell command to run."
        },
        "prompt": {
          "type": "string",
          "description": "The prompt for the model."
        },
        "timeout": {
          "type": "number",
          "description": "Seconds before the hook is stopped."
        }
      },
      "required": [
        "type"
      ]
    },
    "hookMatcher": {
      "type": "object",
      "description": "Hooks for the tool names the matcher selects.",
      "properties": {
        "matcher": {
          "type": "string",
          "description": "A tool name pattern; empty or absent selects every tool."
        },
        "hooks": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookCommand"
          }
        }
      },
      "required": [
        "hooks"
      ],
      "additionalProperties": false
    }
  },
  "properties": {
    "$schema": {
      "type": "string",
      "description": "The JSON schema this file follows."
    },
    "apiKeyHelper": {
      "type": "string",
      "description": "A program whose output is sent as the API key (X-Api-Key) and bearer token."
    },
    "awsAuthRefresh": {
      "type": "string",
      "description": "A program that refreshes the AWS credentials (for example an SSO login)."
    },
    "awsCredentialExport": {
      "type": "string",
      "description": "A program that prints AWS credentials as JSON."
    },
    "gcpAuthRefresh": {
      "type": "string",
      "description": "A program that refreshes the Google Cloud credentials."
    },
    "otelHeadersHelper": {
      "type": "string",
      "description": "A program that prints the OpenTelemetry headers as JSON."
    },
    "proxyAuthHelper": {
      "type": "string",
      "description": "A program that prints the proxy's authorization header value."
    },
    "cleanupPeriodDays": {
      "type": "integer",
      "minimum": 1,
      "description": "How many days session transcripts are kept before they are deleted."
    },
    "env": {
      "type": "object",
      "additionalProperties": {
        "type": "string"
      },
      "description": "Environment variables set for every session."
    },
    "includeCoAuthoredBy": {
      "type": "boolean",
      "description": "Whether commits and pull requests carry the Claude byline."
    },
    "includeGitInstructions": {
      "type": "boolean",
      "description": "Whether the built-in commit and pull-request instructions are part of the system prompt."
    },
    "attribution": {
      "type": "object",
      "description": "The attribution text of commits and pull requests.",
      "properties": {
        "commit": {
          "type": "string",
          "description": "Attribution added to commit messages; empty hides it."
        },
        "pr": {
          "type": "string",
          "description": "Attribution added to pull-request descriptions; empty hides it."
        }
      },
      "additionalProperties": false
    },
    "permissions": {
      "type": "object",
      "description": "Which tools run without asking.",
      "properties": {
        "allow": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/permissionRule"
          },
          "description": "Rules for tool uses that run without asking."
        },
        "ask": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/permissionRule"
          },
          "description": "Rules for tool uses that always ask first."
        },
        "deny": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/permissionRule"
          },
          "description": "Rules for tool uses that are refused."
        },
        "additionalDirectories": {
          "type": "array",
          "items": {
            "type": "string"
          },
          "description": "Further folders Claude may work in."
        },
        "defaultMode": {
          "type": "string",
          "enum": [
            "acceptEdits",
            "bypassPermissions",
            "default",
            "dontAsk",
            "plan"
          ],
          "description": "The permission mode a session starts in."
        },
        "disableBypassPermissionsMode": {
          "type": "string",
          "enum": [
            "disable"
          ],
          "description": "Set to \"disable\" to forbid the bypass-permissions mode."
        }
      },
      "additionalProperties": true
    },
    "hooks": {
      "type": "object",
      "description": "Programs run at points of a session.",
      "properties": {
        "PreToolUse": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        },
        "PostToolUse": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        },
        "PostToolUseFailure": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        },
        "PermissionRequest": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        },
        "Notification": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        },
        "UserPromptSubmit": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        },
        "Stop": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        },
        "SubagentStart": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        },
        "SubagentStop": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        },
        "PreCompact": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        },
        "SessionStart": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        },
        "SessionEnd": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/hookMatcher"
          }
        }
      },
      "additionalProperties": {
        "type": "array",
        "items": {
          "$ref": "#/$defs/hookMatcher"
        }
      }
    },
    "disableAllHooks": {
      "type": "boolean",
      "description": "Turns every hook and the custom status line off."
    },
    "allowManagedHooksOnly": {
      "type": "boolean",
      "description": "Runs only the hooks of managed settings."
    },
    "statusLine": {
      "type": "object",
      "description": "A program whose output is shown as the status line.",
      "properties": {
        "type": {
          "const": "command"
        },
        "command": {
          "type": "string"
        },
        "padding": {
          "type": "number"
        }
      },
      "required": [
        "type",
        "command"
      ]
    },
    "subagentStatusLine": {
      "type": "object",
      "description": "A program whose output is shown as the status line of subagents.",
      "properties": {
        "type": {
          "const": "command"
        },
        "command": {
          "type": "string"
        },
        "padding": {
          "type": "number"
        }
      },
      "required": [
        "type",
        "command"
      ]
    },
    "fileSuggestion": {
      "type": "object",
      "description": "A program that suggests files for @-mentions.",
      "properties": {
        "type": {
          "const": "command"
        },
        "command": {
          "type": "string"
        },
        "padding": {
          "type": "number"
        }
      },
      "required": [
        "type",
        "command"
      ]
    },
    "model": {
      "type": "string",
      "description": "The model sessions start with."
    },
    "availableModels": {
      "type": "array",
      "items": {
        "type": "string"
      },
      "description": "The models that may be chosen."
    },
    "effortLevel": {
      "type": "string",
      "description": "The reasoning effort sessions start with."
    },
    "alwaysThinkingEnabled": {
      "type": "boolean",
      "description": "Whether extended thinking is on by default."
    },
    "outputStyle": {
      "type": "string",
      "description": "The output style that shapes the system prompt."
    },
    "language": {
      "type": "string",
      "description": "The language Claude answers in."
    },
    "forceLoginMethod": {
      "type": "string",
      "enum": [
        "claudeai",
        "console"
      ],
      "description": "Restricts sign-in to claude.ai accounts or to Console accounts."
    },
    "forceLoginOrgUUID": {
      "type": "string",
      "description": "The organization a sign-in must belong to."
    },
    "enableAllProjectMcpServers": {
      "type": "boolean",
      "description": "Approves every MCP server of a project's .mcp.json."
    },
    "enabledMcpjsonServers": {
      "type": "array",
      "items": {
        "type": "string"
      },
      "description": "MCP servers of .mcp.json files that are approved."
    },
    "disabledMcpjsonServers": {
      "type": "array",
      "items": {
        "type": "string"
      },
      "description": "MCP servers of .mcp.json files that are refused."
    },
    "allowedMcpServers": {
      "type": "array",
      "items": {
        "type": "object",
        "description": "One MCP server, by name, command or address.",
        "properties": {
          "serverName": {
            "type": "string"
          },
          "serverCommand": {
            "type": "array",
            "items": {
              "type": "string"
            }
          },
          "serverUrl": {
            "type": "string"
          }
        }
      },
      "description": "The MCP servers users may configure."
    },
    "deniedMcpServers": {
      "type": "array",
      "items": {
        "type": "object",
        "description": "One MCP server, by name, command or address.",
        "properties": {
          "serverName": {
            "type": "string"
          },
          "serverCommand": {
            "type": "array",
            "items": {
              "type": "string"
            }
          },
          "serverUrl": {
            "type": "string"
          }
        }
      },
      "description": "MCP servers users may not configure."
    },
    "enabledPlugins": {
      "type": "object",
      "additionalProperties": {
        "anyOf": [
          {
            "type": "boolean"
          },
          {
            "type": "array",
            "items": {
              "type": "string"
            }
          }
        ]
      },
      "description": "Plugins turned on or off, by \"plugin@marketplace\"."
    },
    "extraKnownMarketplaces": {
      "type": "object",
      "additionalProperties": {
        "type": "object"
      },
      "description": "Plugin marketplaces added for this user."
    },
    "strictKnownMarketplaces": {
      "type": "array",
      "items": {
        "type": "object"
      },
      "description": "The only plugin marketplaces that may be added."
    },
    "sandbox": {
      "type": "object",
      "description": "Running shell commands in a sandbox.",
      "properties": {
        "enabled": {
          "type": "boolean",
          "description": "Runs shell commands in the sandbox."
        },
        "autoAllowBashIfSandboxed": {
          "type": "boolean",
          "description": "Lets sandboxed shell commands run without asking."
        },
        "excludedCommands": {
          "type": "array",
          "items": {
            "type": "string"
          },
          "description": "Commands that run outside the sandbox."
        },
        "allowUnsandboxedCommands": {
          "type": "boolean",
          "description": "Whether a command may ask to run outside the sandbox."
        },
        "network": {
          "type": "object",
          "description": "What sandboxed commands may reach on the network."
        }
      },
      "additionalProperties": true
    },
    "companyAnnouncements": {
      "type": "array",
      "items": {
        "type": "string"
      },
      "description": "Announcements shown at start, one picked at random."
    },
    "respectGitignore": {
      "type": "boolean",
      "description": "Whether file suggestions leave out what .gitignore names."
    },
    "autoUpdatesChannel": {
      "type": "string",
      "enum": [
        "latest",
        "stable"
      ],
      "description": "The release channel updates follow."
    },
    "plansDirectory": {
      "type": "string",
      "description": "The folder where plans are kept."
    },
    "skipWebFetchPreflight": {
      "type": "boolean",
      "description": "Skips the domain check before a web fetch."
    },
    "teammateMode": {
      "type": "string",
      "description": "How agent teammates are shown."
    },
    "verbose": {
      "type": "boolean",
      "description": "Shows full tool output."
    },
    "feedbackSurveyRate": {
      "type": "number",
      "description": "How often the session quality survey may appear, from 0 to 1."
    },
    "promptSuggestionEnabled": {
      "type": "boolean",
      "description": "Whether a next prompt is suggested."
    },
    "skipDangerousModePermissionPrompt": {
      "type": "boolean",
      "description": "Skips the confirmation of the bypass-permissions mode."
    },
    "worktree": {
      "type": "object",
      "description": "How sessions use git worktrees.",
      "properties": {
        "symlinkDirectories": {
          "type": "array",
          "items": {
            "type": "string"
          },
          "description": "Folders of the main checkout linked into each worktree."
        }
      }
    },
    "theme": {
      "type": "string",
      "description": "The colour theme of the terminal interface."
    },
    "spinnerTipsEnabled": {
      "type": "boolean",
      "description": "Whether tips are shown while Claude works."
    },
    "spinnerTipsOverride": {
      "type": "object",
      "description": "Tips shown while Claude works, instead of or beside the built-in ones."
    },
    "spinnerVerbs": {
      "type": "object",
      "description": "Verbs shown while Claude works."
    },
    "showTurnDuration": {
      "type": "boolean",
      "description": "Shows how long each turn took."
    },
    "terminalProgressBarEnabled": {
      "type": "boolean",
      "description": "Shows progress in the terminal's progress bar."
    },
    "prefersReducedMotion": {
      "type": "boolean",
      "description": "Reduces animations in the terminal interface."
    },
    "syntaxHighlightingDisabled": {
      "type": "boolean",
      "description": "Turns syntax highlighting of code off."
    },
    "autoConnectIde": {
      "type": "boolean",
      "description": "Connects to a running editor at start."
    },
    "autoInstallIdeExtension": {
      "type": "boolean",
      "description": "Installs the editor extension when an editor is found."
    }
  }
})schema";

}  // namespace kavri::server::claude_config
