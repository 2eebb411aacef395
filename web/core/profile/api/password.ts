import { useMutation } from '@tanstack/react-query';

import { api } from '../../api/request';

export interface PasswordChange {
  old_password: string;
  password: string;
  confirmPassword: string;
}

export function useChangePassword() {
  return useMutation({
    mutationFn: (change: PasswordChange) => api.post('users/set-password', change),
  });
}
